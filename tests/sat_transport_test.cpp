// The USB bridge transport: ATA PASS-THROUGH (12) CDBs and the SCSI request
// around them as the storage stack receives them, how a bridge's refusal
// comes back, and the ATA PASS-THROUGH (16) CDBs sent to a bridge that
// refuses the 12-byte command.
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

// The same commands as ATA PASS-THROUGH (16).
const UCHAR kIdentify16[16] = {0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00};
const UCHAR kSmartEnable16[16] = {0x85, 0x06, 0x0C, 0x00, 0xD8, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x4F, 0x00, 0xC2, 0x40, 0xB0, 0x00};
const UCHAR kSmartRead16[16] = {0x85, 0x08, 0x0E, 0x00, 0xD0, 0x00, 0x01, 0x00,
                                0x00, 0x00, 0x4F, 0x00, 0xC2, 0x40, 0xB0, 0x00};
const UCHAR* const kCommands16[] = {kIdentify16, kSmartEnable16, kSmartRead16};

// ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE, in fixed format.
const std::vector<UCHAR> kUnknownOpcodeSense = {0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A,
                                                0,    0,    0,    0, 0x20, 0x00};

const size_t kScsiHeaderBytes = ByLayout(44, 56);
const size_t kSenseAt = ByLayout(48, 60);
const size_t kDataAt = ByLayout(80, 92);

// A drive behind a USB bridge on drive 0, with recognisable data.
SimDrive& UsbDrive() {
  ResetTool();
  SelectPassThroughMethod();
  Transport = TransportUsb;
  SimDrive& drive = SimAddDrive(0);
  drive.busType = BusTypeUsb;
  for (int i = 0; i < 512; i++) {
    drive.identify[i] = static_cast<UCHAR>(i * 3 + 5);
    drive.smart[i] = static_cast<UCHAR>(i ^ 0x5A);
  }
  return drive;
}

// What the last command handed back. It holds a stray status before each
// command, which the USB transport, reading no registers back, must clear.
AtaResult LastResult;

int Send(const SatCase& command, unsigned char* buffer) {
  LastResult.status = 0x33;
  return command.length ? AtaCommandIn(0, &command.regs, buffer, command.length, &LastResult)
                        : AtaCommandNoData(0, &command.regs, &LastResult);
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
    EXPECT_EQ(LastResult.status, 0) << c.name;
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
      EXPECT_EQ(LastResult.status, 0) << c.name << ", " << command.name;
      EXPECT_EQ(SimOpenHandles(), 0) << c.name << ", " << command.name;
    }
  }
}

SCSI_PASS_THROUGH HeaderOf(const SimRequest& request) {
  SCSI_PASS_THROUGH header;
  memcpy(&header, request.in.data(), sizeof header);
  return header;
}

// A bridge that refuses the 12-byte command as unknown and serves the
// 16-byte one: the first command goes out twice on one open, the second time
// as the 16-byte CDB with the same request around it; every later command
// goes out once, as the 16-byte CDB only.
TEST(SatTransport, BridgeRefusingTheTwelveByteCommandGetsTheSixteenByteOne) {
  for (size_t first = 0; first < 3; first++) {
    SimDrive& drive = UsbDrive();
    drive.scsiStatus = 0x02;
    drive.sense = kUnknownOpcodeSense;
    drive.serves16ByteCdb = true;
    for (size_t n = 0; n < 3; n++) {
      const size_t i = (first + n) % 3;
      const SatCase& c = kCommands[i];
      const std::string name = std::string(c.name) + " after " + kCommands[first].name;
      const size_t before = SimRequests().size();
      unsigned char buffer[512] = {0};
      EXPECT_NE(Send(c, buffer), 0) << name;
      ASSERT_EQ(SimRequests().size(), before + (n == 0 ? 2 : 1)) << name;
      const SimRequest& sent = SimRequests().back();
      SCSI_PASS_THROUGH header = HeaderOf(sent);
      EXPECT_EQ(header.CdbLength, 16) << name;
      EXPECT_EQ(Bytes(header.Cdb, 16), Bytes(kCommands16[i], 16)) << name;
      EXPECT_EQ(header.SenseInfoLength, 24) << name;
      EXPECT_EQ(header.DataIn, c.dataIn) << name;
      EXPECT_EQ(header.DataTransferLength, c.length) << name;
      EXPECT_EQ(header.TimeOutValue, 2u) << name;
      EXPECT_EQ(header.DataBufferOffset, kDataAt) << name;
      EXPECT_EQ(header.SenseInfoOffset, kSenseAt) << name;
      EXPECT_EQ(sent.outLength, kDataAt + c.length) << name;
      // The retry goes out on a fresh buffer: the refusal's sense is gone.
      EXPECT_EQ(Bytes(sent.outAtEntry.data() + kScsiHeaderBytes, sent.outLength - kScsiHeaderBytes),
                std::vector<UCHAR>(sent.outLength - kScsiHeaderBytes, 0))
          << name;
      if (n == 0) {
        const SimRequest& refused = SimRequests()[before];
        SCSI_PASS_THROUGH header12 = HeaderOf(refused);
        EXPECT_EQ(header12.CdbLength, 12) << name;
        EXPECT_EQ(Bytes(header12.Cdb, 16), Bytes(c.cdb, 16)) << name;
        // Apart from the CDB the two requests are the same.
        memcpy(header12.Cdb, header.Cdb, sizeof header.Cdb);
        header12.CdbLength = header.CdbLength;
        EXPECT_EQ(memcmp(&header12, &header, sizeof header), 0) << name;
        EXPECT_EQ(refused.outLength, sent.outLength) << name;
      }
      if (c.length) {
        const UCHAR* expected = c.cdb[9] == 0xEC ? drive.identify : drive.smart;
        EXPECT_EQ(Bytes(buffer, 512), Bytes(expected, 512)) << name;
      }
      EXPECT_TRUE(SatUsesCdb16) << name;
      EXPECT_EQ(LastResult.status, 0) << name;
    }
    EXPECT_EQ(SimOpens().size(), 3u);
    EXPECT_EQ(SimOpenHandles(), 0);
  }
}

// Which refusals of the 12-byte command get the 16-byte one: CHECK CONDITION
// with ILLEGAL REQUEST and ASC 20h or 24h, in either sense format, read only
// within the sense bytes the driver filled in.
TEST(SatTransport, OnlyAnUnknownCommandOrCdbFieldIsRetriedAsSixteenBytes) {
  struct Case {
    const char* name;
    UCHAR scsiStatus;
    std::vector<UCHAR> sense;
    int senseLengthFilled;
    bool retried;
  } cases[] = {
      {"fixed, invalid operation code", 0x02, kUnknownOpcodeSense, -1, true},
      {"fixed, invalid field in CDB", 0x02,
       {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00}, -1, true},
      {"fixed with VALID, deferred", 0x02,
       {0xF1, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00}, -1, true},
      {"fixed, upper bits beside the sense key", 0x02,
       {0x70, 0, 0xE5, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00}, -1, true},
      {"fixed, exactly up to the ASC", 0x02,
       {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20}, -1, true},
      {"descriptor, invalid operation code", 0x02, {0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0}, -1, true},
      {"descriptor, deferred, invalid field", 0x02, {0x73, 0x05, 0x24, 0x00, 0, 0, 0, 0}, -1, true},
      {"descriptor, exactly up to the ASC", 0x02, {0x72, 0x05, 0x20}, -1, true},
      {"fixed, medium not present", 0x02,
       {0x70, 0, 0x02, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x3A, 0x00}, -1, false},
      {"fixed, ILLEGAL REQUEST, medium not present", 0x02,
       {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x3A, 0x00}, -1, false},
      {"fixed, NOT READY, invalid operation code", 0x02,
       {0x70, 0, 0x02, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00}, -1, false},
      {"fixed, ILLEGAL REQUEST, LBA out of range", 0x02,
       {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x21, 0x00}, -1, false},
      {"descriptor, NOT READY, invalid field", 0x02, {0x72, 0x02, 0x24, 0x00, 0, 0, 0, 0}, -1, false},
      {"descriptor, ABORTED COMMAND", 0x02, {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 0}, -1, false},
      {"BUSY with the unknown-command sense", 0x08, kUnknownOpcodeSense, -1, false},
      {"TASK SET FULL with the unknown-command sense", 0x28, kUnknownOpcodeSense, -1, false},
      {"CHECK CONDITION without sense", 0x02, {}, -1, false},
      {"fixed, cut short before the ASC", 0x02, kUnknownOpcodeSense, 12, false},
      {"descriptor, cut short before the ASC", 0x02, {0x72, 0x05, 0x20, 0x00}, 2, false},
      {"sense written, none filled in", 0x02, kUnknownOpcodeSense, 0, false},
      {"fixed, the ASC as the key byte of descriptor sense", 0x02,
       {0x70, 0x05, 0x20, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x00, 0x00}, -1, false},
      {"unknown response code", 0x02,
       {0x7F, 0x05, 0x20, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00}, -1, false},
  };
  for (const Case& c : cases) {
    SimDrive& drive = UsbDrive();
    drive.scsiStatus = c.scsiStatus;
    drive.sense = c.sense;
    drive.senseLengthFilled = c.senseLengthFilled;
    drive.serves16ByteCdb = true;
    unsigned char buffer[512] = {0};
    const int ok = AtaCommandIn(0, &kIdentify.regs, buffer, sizeof buffer, &LastResult);
    ASSERT_EQ(SimRequests().size(), c.retried ? 2u : 1u) << c.name;
    EXPECT_EQ(HeaderOf(SimRequests()[0]).CdbLength, 12) << c.name;
    EXPECT_EQ(SatUsesCdb16, c.retried) << c.name;
    if (c.retried) {
      EXPECT_NE(ok, 0) << c.name;
      EXPECT_EQ(Bytes(HeaderOf(SimRequests()[1]).Cdb, 16), Bytes(kIdentify16, 16)) << c.name;
      EXPECT_EQ(Bytes(buffer, 512), Bytes(drive.identify, 512)) << c.name;
    } else {
      EXPECT_EQ(ok, 0) << c.name;
      EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_IO_DEVICE)) << c.name;
      // The next command goes out as the 12-byte CDB again.
      EXPECT_EQ(AtaCommandNoData(0, &kSmartEnable.regs, &LastResult), 0) << c.name;
      ASSERT_EQ(SimRequests().size(), 2u) << c.name;
      EXPECT_EQ(Bytes(HeaderOf(SimRequests()[1]).Cdb, 16), Bytes(kSmartEnable.cdb, 16)) << c.name;
    }
    EXPECT_EQ(SimOpens().size(), c.retried ? 1u : 2u) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

// A bridge that refuses both forms: the first command fails as a refused
// 12-byte one does, after one try of each; later commands try only 16 bytes.
TEST(SatTransport, BridgeRefusingBothFormsFailsEachCommandAsBefore) {
  for (const std::vector<UCHAR>& sense :
       {kUnknownOpcodeSense, std::vector<UCHAR>{0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0}}) {
    SimDrive& drive = UsbDrive();
    drive.scsiStatus = 0x02;
    drive.sense = sense;
    unsigned char buffer[512] = {0};
    EXPECT_EQ(Send(kIdentify, buffer), 0);
    EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_IO_DEVICE));
    EXPECT_EQ(Send(kSmartEnable, buffer), 0);
    EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_IO_DEVICE));
    ASSERT_EQ(SimRequests().size(), 3u);
    EXPECT_EQ(Bytes(HeaderOf(SimRequests()[0]).Cdb, 16), Bytes(kIdentify.cdb, 16));
    EXPECT_EQ(Bytes(HeaderOf(SimRequests()[1]).Cdb, 16), Bytes(kIdentify16, 16));
    EXPECT_EQ(Bytes(HeaderOf(SimRequests()[2]).Cdb, 16), Bytes(kSmartEnable16, 16));
    EXPECT_EQ(LastResult.status, 0);
    EXPECT_EQ(SimOpens().size(), 2u);
    EXPECT_EQ(SimOpenHandles(), 0);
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
    EXPECT_EQ(AtaCommandIn(c.drive, &kIdentify.regs, buffer.data(), c.length, &LastResult), 0) << c.name;
    EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(c.error)) << c.name;
    EXPECT_TRUE(SimRequests().empty()) << c.name;
    EXPECT_EQ(SimOpens().size(), 1u) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

TEST(SatTransport, LargestTransferFillsTheWholeDataArea) {
  UsbDrive();
  std::vector<unsigned char> buffer(MaxTransferBytes);
  EXPECT_NE(AtaCommandIn(0, &kIdentify.regs, buffer.data(), MaxTransferBytes, &LastResult), 0);
  ASSERT_EQ(SimRequests().size(), 1u);
  EXPECT_EQ(SimRequests()[0].outLength, kDataAt + MaxTransferBytes);
  EXPECT_EQ(SimRequests()[0].outLength, ByLayout(65616, 65628));
}

TEST(SatTransport, UsedWhateverTheSystemVersion) {
  UsbDrive();
  SimSetVersion(4, 0, "");
  SelectPassThroughMethod();
  unsigned char buffer[512];
  EXPECT_NE(AtaCommandIn(0, &kIdentify.regs, buffer, sizeof buffer, &LastResult), 0);
  ASSERT_EQ(SimRequests().size(), 1u);
  EXPECT_EQ(SimRequests()[0].controlCode, static_cast<DWORD>(IOCTL_SCSI_PASS_THROUGH));
}

}  // namespace
