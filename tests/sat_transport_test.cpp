// The USB bridge transport: ATA PASS-THROUGH (12) CDBs and the SCSI request
// around them as the storage stack receives them, and how a bridge's refusal
// comes back.
#include <gtest/gtest.h>

#include <string.h>

#include "device/drive_access.h"
#include "device/request_layouts.h"
#include "device/transports.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

struct SatCase {
  const char* name;
  AtaRegisters regs;
  unsigned long length;  // 0: no data
  UCHAR dataIn;
  UCHAR cdb[16];
};

const SatCase kIdentify = {"IDENTIFY DEVICE", {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC}, 512, 1,
                           {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00, 0x00}};
const SatCase kSmartEnable = {"SMART ENABLE OPERATIONS", {0xD8, 0x00, 0x00, 0x4F, 0xC2, 0x40, 0xB0},
                              0, 2,
                              {0xA1, 0x06, 0x0C, 0xD8, 0x00, 0x00, 0x4F, 0xC2, 0x40, 0xB0, 0x00, 0x00}};
const SatCase kSmartRead = {"SMART READ DATA", {0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0}, 512, 1,
                            {0xA1, 0x08, 0x0E, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0, 0x00, 0x00}};
const SatCase kCommands[] = {kIdentify, kSmartEnable, kSmartRead};

const size_t kScsiHeaderBytes = ByLayout(44, 56);
const size_t kSenseAt = ByLayout(48, 60);
const size_t kDataAt = ByLayout(80, 92);

// A drive behind a USB bridge on drive 0, with recognisable data, and a
// status byte left by an earlier native command that must survive.
SimDrive& UsbDrive() {
  ResetTool();
  SelectPassThroughMethod();
  Transport = TransportUsb;
  LastAtaStatus = 0x33;
  SimDrive& drive = SimAddDrive(0);
  drive.busType = BusTypeUsb;
  for (int i = 0; i < 512; i++) {
    drive.identify[i] = static_cast<UCHAR>(i * 3 + 5);
    drive.smart[i] = static_cast<UCHAR>(i ^ 0x5A);
  }
  return drive;
}

int Send(const SatCase& command, unsigned char* buffer) {
  return command.length ? AtaCommandIn(0, &command.regs, buffer, command.length)
                        : AtaCommandNoData(0, &command.regs);
}

std::vector<UCHAR> Bytes(const UCHAR* bytes, size_t length) {
  return std::vector<UCHAR>(bytes, bytes + length);
}

TEST(SatTransport, EachCommandGoesOutAsAnAtaPassThrough12Cdb) {
  for (const SatCase& c : kCommands) {
    SimDrive& drive = UsbDrive();
    unsigned char buffer[512] = {0};
    EXPECT_NE(Send(c, buffer), 0) << c.name;
    ASSERT_EQ(SimRequests().size(), 1u) << c.name;
    const SimRequest& sent = SimRequests()[0];
    EXPECT_EQ(sent.controlCode, static_cast<DWORD>(0x4D004)) << c.name;
    EXPECT_EQ(sent.inLength, kScsiHeaderBytes) << c.name;
    EXPECT_EQ(sent.outLength, kDataAt + c.length) << c.name;

    SCSI_PASS_THROUGH header;
    memcpy(&header, sent.in.data(), sizeof header);
    EXPECT_EQ(header.Length, kScsiHeaderBytes) << c.name;
    EXPECT_EQ(header.ScsiStatus, 0) << c.name;
    EXPECT_EQ(header.PathId, 0) << c.name;
    EXPECT_EQ(header.TargetId, 0) << c.name;
    EXPECT_EQ(header.Lun, 0) << c.name;
    EXPECT_EQ(header.CdbLength, 12) << c.name;
    EXPECT_EQ(header.SenseInfoLength, 24) << c.name;
    EXPECT_EQ(header.DataIn, c.dataIn) << c.name;
    EXPECT_EQ(header.DataTransferLength, c.length) << c.name;
    EXPECT_EQ(header.TimeOutValue, 2u) << c.name;
    EXPECT_EQ(header.DataBufferOffset, kDataAt) << c.name;
    EXPECT_EQ(header.SenseInfoOffset, kSenseAt) << c.name;
    EXPECT_EQ(Bytes(header.Cdb, 16), Bytes(c.cdb, 16)) << c.name;

    // The sense area and the data area lie past the header, apart, and the
    // buffer behind the header is zero when it goes out.
    EXPECT_GE(header.SenseInfoOffset, header.Length) << c.name;
    EXPECT_LE(header.SenseInfoOffset + header.SenseInfoLength, header.DataBufferOffset) << c.name;
    ASSERT_EQ(sent.outAtEntry.size(), sent.outLength) << c.name;
    EXPECT_EQ(Bytes(sent.outAtEntry.data(), kScsiHeaderBytes), sent.in) << c.name;
    EXPECT_EQ(Bytes(sent.outAtEntry.data() + kScsiHeaderBytes, sent.outLength - kScsiHeaderBytes),
              std::vector<UCHAR>(sent.outLength - kScsiHeaderBytes, 0))
        << c.name;

    if (c.length) {
      const UCHAR* expected = c.cdb[9] == 0xEC ? drive.identify : drive.smart;
      EXPECT_EQ(Bytes(buffer, 512), Bytes(expected, 512)) << c.name;
    }
    EXPECT_EQ(LastAtaStatus, 0x33) << c.name;
    EXPECT_EQ(SimOpens().size(), 1u) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

TEST(SatTransport, BridgeRefusalFailsTheCommandWithItsCode) {
  struct Case {
    const char* name;
    DWORD failWith;
    UCHAR scsiStatus;
    DWORD error;
    size_t requests;  // CHECK CONDITION with this sense: tried as 12, then 16
  } cases[] = {
      {"request fails", ERROR_INVALID_FUNCTION, 0, ERROR_INVALID_FUNCTION, 1},
      {"CHECK CONDITION", 0, 0x02, ERROR_IO_DEVICE, 2},
      {"BUSY", 0, 0x08, ERROR_IO_DEVICE, 1},
  };
  for (const Case& c : cases) {
    for (const SatCase& command : {kIdentify, kSmartEnable}) {
      SimDrive& drive = UsbDrive();
      drive.satFailWith = c.failWith;
      drive.scsiStatus = c.scsiStatus;
      // ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE
      drive.sense = {0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00};
      unsigned char buffer[512] = {0};
      EXPECT_EQ(Send(command, buffer), 0) << c.name << ", " << command.name;
      EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(c.error)) << c.name << ", " << command.name;
      EXPECT_EQ(SimRequests().size(), c.requests) << c.name << ", " << command.name;
      EXPECT_EQ(LastAtaStatus, 0x33) << c.name << ", " << command.name;
      EXPECT_EQ(SimOpenHandles(), 0) << c.name << ", " << command.name;
    }
  }
}

TEST(SatTransport, RefusesWithoutSendingAndSaysWhy) {
  struct Case {
    const char* name;
    int drive;
    unsigned long length;
    DWORD error;
  } cases[] = {{"65,537 bytes", 0, 65537, ERROR_INVALID_PARAMETER},
               {"absent drive", 1, 512, ERROR_FILE_NOT_FOUND}};
  for (const Case& c : cases) {
    UsbDrive();
    std::vector<unsigned char> buffer(c.length);
    EXPECT_EQ(AtaCommandIn(c.drive, &kIdentify.regs, buffer.data(), c.length), 0) << c.name;
    EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(c.error)) << c.name;
    EXPECT_TRUE(SimRequests().empty()) << c.name;
    EXPECT_EQ(SimOpens().size(), 1u) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

TEST(SatTransport, LargestTransferFillsTheWholeDataArea) {
  UsbDrive();
  std::vector<unsigned char> buffer(MaxTransferBytes);
  EXPECT_NE(AtaCommandIn(0, &kIdentify.regs, buffer.data(), MaxTransferBytes), 0);
  ASSERT_EQ(SimRequests().size(), 1u);
  EXPECT_EQ(SimRequests()[0].outLength, kDataAt + MaxTransferBytes);
  EXPECT_EQ(SimRequests()[0].outLength, ByLayout(65616, 65628));
}

TEST(SatTransport, UsedWhateverTheSystemVersion) {
  UsbDrive();
  SimSetVersion(4, 0, "");
  SelectPassThroughMethod();
  unsigned char buffer[512];
  EXPECT_NE(AtaCommandIn(0, &kIdentify.regs, buffer, sizeof buffer), 0);
  ASSERT_EQ(SimRequests().size(), 1u);
  EXPECT_EQ(SimRequests()[0].controlCode, static_cast<DWORD>(IOCTL_SCSI_PASS_THROUGH));
}

}  // namespace
