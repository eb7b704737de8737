// The route of a disk on a SCSI bus: the storage stack's vendor text, then
// INQUIRY of the vital product data pages and an IDENTIFY DEVICE tell an ATA
// disk behind a translation layer from a SCSI disk; the other buses are
// routed as before, without a request.
#include <gtest/gtest.h>

#include <string.h>

#include "device/drive_access.h"
#include "device/request_layouts.h"
#include "frontend/run_tool.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

// The supported VPD pages 00h, 80h and, where listed, 89h.
std::vector<UCHAR> VpdPages(bool ataInformation) {
  std::vector<UCHAR> pages = {0x00, 0x00, 0x00, 0x02, 0x00, 0x80};
  if (ataInformation) pages.push_back(0x89), pages[3] = 3;
  return pages;
}

// What the IDENTIFY DEVICE of the probe goes out as: on Windows inside
// ATA PASS-THROUGH (12) in the SCSI request; on Linux as the native request,
// which the stand-in sends as ATA PASS-THROUGH (16).
DWORD TranslatedIdentifyCode() {
  return TranslatedAtaTransport == TransportUsb ? DWORD{IOCTL_SCSI_PASS_THROUGH}
                                                : DWORD{IOCTL_ATA_PASS_THROUGH};
}

TEST(DriveKindProbe, EachBusAndAnswerGivesItsRouteWithItsRequests) {
  const DWORD query = IOCTL_STORAGE_QUERY_PROPERTY, scsi = IOCTL_SCSI_PASS_THROUGH;
  const DWORD identify = TranslatedIdentifyCode();
  // A SATA disk behind a SAS controller that does not name itself "ATA"
  // takes a refused 12-byte ATA PASS-THROUGH nowhere: it carries the
  // command out.
  const struct {
    const char* name;
    UCHAR bus;
    const char* vendor;
    bool scsiDisk, listsAtaPage, servesAta, refusesInquiry, fileMode;
    const char* label;
    DriveKindId kind;
    std::vector<DWORD> requests;
  } cases[] = {
      {"SATA", BusTypeSata, "ATA     ", false, false, false, false, false, "ATA", DriveAta, {}},
      {"USB", BusTypeUsb, "ATA     ", false, false, false, false, false, "USB", DriveAta, {}},
      {"NVMe", BusTypeNvme, "NVMe    ", false, false, false, false, false, "NVMe", DriveNvme, {}},
      {"SAS, vendor ATA", BusTypeSas, "ATA     ", true, true, true, false, false, "ATA", DriveAta,
       {query}},
      {"SAS, VPD 89h, IDENTIFY answered", BusTypeSas, "SEAGATE ", true, true, true, false, false,
       "ATA", DriveAta, {query, scsi, identify}},
      {"SAS, VPD 89h, IDENTIFY refused", BusTypeSas, "Linux   ", true, true, false, false, false,
       "SCSI", DriveScsi, {query, scsi, identify}},
      {"SCSI, no VPD 89h", BusTypeScsi, "SEAGATE ", true, false, false, false, false, "SCSI",
       DriveScsi, {query, scsi}},
      {"Fibre Channel", BusTypeFibre, "HITACHI ", true, false, false, false, false, "SCSI",
       DriveScsi, {query, scsi}},
      {"iSCSI", BusTypeiScsi, "LIO-ORG ", true, false, false, false, false, "SCSI", DriveScsi,
       {query, scsi}},
      {"SAS, INQUIRY refused", BusTypeSas, "SEAGATE ", true, true, true, true, false, "SCSI",
       DriveScsi, {query, scsi}},
      {"SAS in file mode", BusTypeSas, "SEAGATE ", true, true, true, false, true, "ATA",
       DriveAta, {}},
  };
  for (const auto& c : cases) {
    ResetTool();
    SelectPassThroughMethod();
    SimDrive& drive = SimAddDrive(0);
    drive.busType = c.bus;
    drive.vendor = c.vendor;
    drive.scsi.present = c.scsiDisk;
    drive.scsi.servesAtaPassThrough = c.servesAta;
    drive.scsi.inquiry.assign(96, 0x20);
    drive.scsi.vpd[0x00] = VpdPages(c.listsAtaPage);
    if (c.refusesInquiry) drive.scsi.refusedCommands = {0x12};
    FileMode = c.fileMode;
    DriveBusType = c.bus;
    Transport = static_cast<TransportKind>(5);
    const BusRoute& route = ChooseTransport();
    EXPECT_STREQ(route.label, c.label) << c.name;
    EXPECT_EQ(route.kind, c.kind) << c.name;
    const TransportKind expected = c.bus == BusTypeUsb ? TransportUsb
                                   : std::string(c.label) == "ATA" && c.scsiDisk && !c.fileMode
                                       ? TranslatedAtaTransport
                                       : TransportAta;
    EXPECT_EQ(Transport, expected) << c.name;
    // A refused ATA PASS-THROUGH (12) goes out again as (16) on Windows.
    std::vector<DWORD> requests = c.requests;
    const bool identifyRefused = requests.size() == 3 && !c.servesAta;
    if (identifyRefused && TranslatedAtaTransport == TransportUsb) requests.push_back(identify);
    EXPECT_EQ(SimControlCodesSince(0), requests) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
    if (c.requests.size() >= 2) {
      const UCHAR vpd00[6] = {0x12, 0x01, 0x00, 0x00, 0xFC, 0x00};
      SCSI_PASS_THROUGH header;
      memcpy(&header, SimRequests()[1].in.data(), sizeof header);
      EXPECT_EQ(Hex(header.Cdb, 6), Hex(vpd00, 6)) << c.name;
      EXPECT_EQ(header.CdbLength, 6) << c.name;
    }
  }
}

// The probe's IDENTIFY on Windows: ATA PASS-THROUGH (12), refused as an
// unknown operation code by a SCSI disk, then (16), refused too.
TEST(DriveKindProbe, ScsiDiskRefusesBothAtaPassThroughForms) {
  if (TranslatedAtaTransport != TransportUsb) GTEST_SKIP() << "the Windows transport";
  ResetTool();
  SimDrive& drive = SimAddDrive(0);
  drive.busType = BusTypeSas;
  drive.vendor = "Linux   ";
  drive.scsi.present = true;
  drive.scsi.vpd[0x00] = VpdPages(true);
  DriveBusType = BusTypeSas;
  EXPECT_STREQ(ChooseTransport().label, "SCSI");
  ASSERT_EQ(SimRequests().size(), 4u);
  EXPECT_EQ(SimRequests()[2].in[offsetof(SCSI_PASS_THROUGH, Cdb)], 0xA1);
  EXPECT_EQ(SimRequests()[3].in[offsetof(SCSI_PASS_THROUGH, Cdb)], 0x85);
}

}  // namespace
