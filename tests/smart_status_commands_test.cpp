// SMART READ ATTRIBUTE THRESHOLDS and SMART RETURN STATUS on every transport
// (the newer and the older native request, ATA PASS-THROUGH (12) and (16)):
// the request bytes, which are those of the commands beside them but for
// the features and, on a bridge, CK_COND for RETURN STATUS; and RETURN
// STATUS's output registers as each transport reads them back.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "device/drive_access.h"
#include "device/request_layouts.h"
#include "device/transports.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

enum Path { NewerRequest, OlderRequest, Sat12, Sat16 };

struct PathInfo {
  const char* name;
  DWORD controlCode;
  // Where the request carries the task file's features register, and the
  // start of the ATA PASS-THROUGH CDB (0 for the native requests).
  size_t featuresAt;
  size_t cdbAt;
};

const size_t kCdbAt = offsetof(SCSI_PASS_THROUGH, Cdb);
const PathInfo kPaths[] = {
    {"newer request", 0x4D02C, offsetof(ATA_PASS_THROUGH_EX, CurrentTaskFile), 0},
    {"older request", 0x4D028, 0, 0},
    {"ATA PASS-THROUGH (12)", 0x4D004, kCdbAt + 3, kCdbAt},
    {"ATA PASS-THROUGH (16)", 0x4D004, kCdbAt + 4, kCdbAt},
};

const AtaRegisters kSmartEnable = {0xD8, 0x00, 0x00, 0x4F, 0xC2, 0x40, 0xB0};
const AtaRegisters kReturnStatus = {0xDA, 0x00, 0x00, 0x4F, 0xC2, 0x40, 0xB0};
const AtaRegisters kSmartRead = {0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0};
const AtaRegisters kReadThresholds = {0xD1, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0};

// Drive 0 on the given path, with recognisable data blocks.
SimDrive& DriveOn(Path path) {
  ResetTool();
  if (path == OlderRequest) SimSetVersion(5, 0, "Service Pack 4");
  SelectPassThroughMethod();
  SimDrive& drive = SimAddDrive(0);
  if (path == Sat12 || path == Sat16) {
    Transport = TransportUsb;
    drive.busType = BusTypeUsb;
    SatUsesCdb16 = path == Sat16;
  }
  for (int i = 0; i < 512; i++) {
    drive.smart[i] = static_cast<UCHAR>(i ^ 0x5A);
    drive.thresholds[i] = static_cast<UCHAR>(i * 5 + 3);
  }
  return drive;
}

// What the last command handed back, stray values in it before each one.
AtaResult LastResult;

int SendReturnStatus() {
  LastResult.status = 0x33;
  LastResult.registersRead = true;
  LastResult.lbaMid = LastResult.lbaHigh = 0x33;
  return AtaCommandReadingRegisters(0, &kReturnStatus, &LastResult);
}

// Each new command goes out exactly as the command beside it (RETURN STATUS
// as SMART ENABLE OPERATIONS, READ THRESHOLDS as SMART READ DATA), whose
// bytes the transport tests pin on both layouts, but for its features and,
// for RETURN STATUS on a bridge, CK_COND; and READ THRESHOLDS hands back the
// drive's threshold block.
TEST(SmartStatusCommands, GoOutAsTheCommandsBesideThemButForFeaturesAndCkCond) {
  struct Case {
    const char* name;
    Path path;
    bool returnStatus;
    const char* bytes;  // the task file (native) or the CDB as it goes out
  } cases[] = {
      {"RETURN STATUS", NewerRequest, true, "DA 00 00 4F C2 40 B0 00"},
      {"RETURN STATUS", OlderRequest, true, "DA 00 00 4F C2 40 B0 00"},
      {"RETURN STATUS", Sat12, true, "A1 06 2C DA 00 00 4F C2 40 B0 00 00 00 00 00 00"},
      {"RETURN STATUS", Sat16, true, "85 06 2C 00 DA 00 00 00 00 00 4F 00 C2 40 B0 00"},
      {"READ THRESHOLDS", NewerRequest, false, "D1 01 00 4F C2 40 B0 00"},
      {"READ THRESHOLDS", OlderRequest, false, "D1 01 00 4F C2 40 B0 00"},
      {"READ THRESHOLDS", Sat12, false, "A1 08 0E D1 01 00 4F C2 40 B0 00 00 00 00 00 00"},
      {"READ THRESHOLDS", Sat16, false, "85 08 0E 00 D1 00 01 00 00 00 4F 00 C2 40 B0 00"},
  };
  for (const Case& c : cases) {
    const PathInfo& path = kPaths[c.path];
    const std::string name = std::string(c.name) + ", " + path.name;
    SimDrive& drive = DriveOn(c.path);
    unsigned char sibling[512] = {0}, buffer[512] = {0};
    if (c.returnStatus) {
      ASSERT_NE(AtaCommandNoData(0, &kSmartEnable, &LastResult), 0) << name;
      ASSERT_NE(SendReturnStatus(), 0) << name;
    } else {
      ASSERT_NE(AtaCommandIn(0, &kSmartRead, sibling, 512, &LastResult), 0) << name;
      ASSERT_NE(AtaCommandIn(0, &kReadThresholds, buffer, 512, &LastResult), 0) << name;
      EXPECT_EQ(Bytes(buffer, 512), Bytes(drive.thresholds, 512)) << name;
    }
    ASSERT_EQ(SimRequests().size(), 2u) << name;
    const SimRequest& before = SimRequests()[0];
    const SimRequest& sent = SimRequests()[1];
    EXPECT_EQ(sent.controlCode, path.controlCode) << name;
    EXPECT_EQ(sent.inLength, before.inLength) << name;
    EXPECT_EQ(sent.outLength, before.outLength) << name;
    EXPECT_EQ(sent.outAtEntry.size(), before.outAtEntry.size()) << name;
    const size_t shown = path.cdbAt ? 16 : 8;
    const size_t shownAt = path.cdbAt ? path.cdbAt : path.featuresAt;
    EXPECT_EQ(Hex(sent.in.data() + shownAt, shown), c.bytes) << name;

    std::vector<UCHAR> expected = before.in;
    expected[path.featuresAt] = c.returnStatus ? 0xDA : 0xD1;
    if (c.returnStatus && path.cdbAt) expected[path.cdbAt + 2] |= 0x20;
    EXPECT_EQ(sent.in, expected) << name;
    EXPECT_EQ(SimOpenHandles(), 0) << name;
  }
}

// A bridge that refuses the 12-byte command as unknown gets RETURN STATUS
// once more as the 16-byte one, CK_COND kept, and reads its registers from
// that answer.
TEST(SmartStatusCommands, ReturnStatusFallsBackToSixteenBytesWithCkCond) {
  SimDrive& drive = DriveOn(Sat12);
  drive.scsiStatus = ScsiStatusCheckCondition;
  drive.sense = {0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00};
  drive.serves16ByteCdb = true;
  drive.returnStatusLbaMid = 0xF4;
  drive.returnStatusLbaHigh = 0x2C;
  ASSERT_NE(SendReturnStatus(), 0);
  ASSERT_EQ(SimRequests().size(), 2u);
  EXPECT_EQ(Hex(SimRequests()[0].in.data() + kCdbAt, 12), "A1 06 2C DA 00 00 4F C2 40 B0 00 00");
  EXPECT_EQ(Hex(SimRequests()[1].in.data() + kCdbAt, 16),
            "85 06 2C 00 DA 00 00 00 00 00 4F 00 C2 40 B0 00");
  EXPECT_TRUE(SatUsesCdb16);
  EXPECT_TRUE(LastResult.registersRead);
  EXPECT_EQ(Hex(&LastResult.lbaMid, 1) + " " + Hex(&LastResult.lbaHigh, 1), "F4 2C");
  EXPECT_EQ(SimOpens().size(), 1u);
  EXPECT_EQ(SimOpenHandles(), 0);
}

// RETURN STATUS's output registers as each transport reads them back: the
// native requests from the returned task file, a bridge from the sense data
// of its CK_COND answer; a bridge that gives none says so.
TEST(SmartStatusCommands, ReturnStatusReadsTheOutputRegistersBack) {
  const std::vector<UCHAR> kNoRegisters = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0};
  const std::vector<UCHAR> kAborted = {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 0};
  struct Case {
    const char* name;
    Path path;
    UCHAR lbaMid, lbaHigh;  // what the drive leaves there
    SimRegisterSense sense;
    // Refusals and other answers: a failing request, the drive's status, the
    // bridge's own SCSI status and sense.
    DWORD failWith;
    UCHAR driveStatus;
    UCHAR scsiStatus;
    std::vector<UCHAR> bridgeSense;
    // What comes back.
    bool succeeds;
    DWORD error;
    bool registersRead;
    // Status, LBA mid, LBA high; a failed native request leaves its command
    // byte in the status place.
    const char* registers;
  } cases[] = {
      {"no threshold exceeded", NewerRequest, 0x4F, 0xC2, SimDescriptorSense, 0, 0x50, 0, {},
       true, 0, true, "50 4F C2"},
      {"threshold exceeded", NewerRequest, 0xF4, 0x2C, SimDescriptorSense, 0, 0x50, 0, {},
       true, 0, true, "50 F4 2C"},
      {"no threshold exceeded", OlderRequest, 0x4F, 0xC2, SimDescriptorSense, 0, 0x50, 0, {},
       true, 0, true, "50 4F C2"},
      {"threshold exceeded", OlderRequest, 0xF4, 0x2C, SimDescriptorSense, 0, 0x50, 0, {},
       true, 0, true, "50 F4 2C"},
      {"drive aborts", NewerRequest, 0x4F, 0xC2, SimDescriptorSense, 0, 0x51, 0, {},
       true, 0, true, "51 4F C2"},
      {"request fails", NewerRequest, 0xF4, 0x2C, SimDescriptorSense, 0x48F, 0x50, 0, {},
       false, 0x48F, false, "B0 00 00"},
      {"request fails", OlderRequest, 0xF4, 0x2C, SimDescriptorSense, 0x48F, 0x50, 0, {},
       false, 0x48F, false, "B0 00 00"},
      {"descriptor sense, no threshold exceeded", Sat12, 0x4F, 0xC2, SimDescriptorSense, 0,
       0x50, 0, {}, true, 0, true, "50 4F C2"},
      {"descriptor sense, threshold exceeded", Sat12, 0xF4, 0x2C, SimDescriptorSense, 0, 0x50,
       0, {}, true, 0, true, "50 F4 2C"},
      {"fixed sense, no threshold exceeded", Sat12, 0x4F, 0xC2, SimFixedSense, 0, 0x50, 0, {},
       true, 0, true, "50 4F C2"},
      {"fixed sense, threshold exceeded", Sat12, 0xF4, 0x2C, SimFixedSense, 0, 0x50, 0, {},
       true, 0, true, "50 F4 2C"},
      {"descriptor sense, threshold exceeded", Sat16, 0xF4, 0x2C, SimDescriptorSense, 0, 0x50,
       0, {}, true, 0, true, "50 F4 2C"},
      {"fixed sense, threshold exceeded", Sat16, 0xF4, 0x2C, SimFixedSense, 0, 0x50, 0, {},
       true, 0, true, "50 F4 2C"},
      {"GOOD without sense", Sat12, 0xF4, 0x2C, SimNoRegisters, 0, 0x50, 0, {}, true, 0,
       false, "00 00 00"},
      {"GOOD without sense", Sat16, 0xF4, 0x2C, SimNoRegisters, 0, 0x50, 0, {}, true, 0,
       false, "00 00 00"},
      {"00h/1Dh sense without registers", Sat12, 0xF4, 0x2C, SimDescriptorSense, 0, 0x50,
       ScsiStatusCheckCondition, kNoRegisters, true, 0, false, "00 00 00"},
      {"drive aborts: ABORTED COMMAND", Sat12, 0x4F, 0xC2, SimDescriptorSense, 0, 0x51, 0, {},
       false, ERROR_IO_DEVICE, false, "00 00 00"},
      {"bridge refuses: ABORTED COMMAND", Sat12, 0x4F, 0xC2, SimDescriptorSense, 0, 0x50,
       ScsiStatusCheckCondition, kAborted, false, ERROR_IO_DEVICE, false, "00 00 00"},
      {"bridge BUSY", Sat16, 0x4F, 0xC2, SimDescriptorSense, 0, 0x50, 0x08, {}, false,
       ERROR_IO_DEVICE, false, "00 00 00"},
      {"request fails", Sat12, 0x4F, 0xC2, SimDescriptorSense, 0x48F, 0x50, 0, {}, false,
       0x48F, false, "00 00 00"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.name) + ", " + kPaths[c.path].name;
    SimDrive& drive = DriveOn(c.path);
    drive.returnStatusLbaMid = c.lbaMid;
    drive.returnStatusLbaHigh = c.lbaHigh;
    drive.registerSense = c.sense;
    drive.returnStatusAnswer.status = c.driveStatus;
    drive.returnStatusAnswer.error = c.driveStatus & AtaStatusErr ? 0x04 : 0;
    if (c.path == Sat12 || c.path == Sat16)
      drive.satFailWith = c.failWith;
    else
      drive.returnStatusAnswer.failWith = c.failWith;
    drive.scsiStatus = c.scsiStatus;
    drive.sense = c.bridgeSense;
    EXPECT_EQ(SendReturnStatus() != 0, c.succeeds) << name;
    if (!c.succeeds) {
      EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(c.error)) << name;
    }
    EXPECT_EQ(LastResult.registersRead, c.registersRead) << name;
    const UCHAR registers[3] = {LastResult.status, LastResult.lbaMid, LastResult.lbaHigh};
    EXPECT_EQ(Hex(registers, 3), c.registers) << name;
    EXPECT_EQ(SimRequests().size(), 1u) << name;
    EXPECT_EQ(SimOpenHandles(), 0) << name;
  }
}

// The commands that ask nothing back read no registers from a bridge, even
// where it would give them: CK_COND 0 and the result all zeros.
TEST(SmartStatusCommands, OtherCommandsReadNoRegistersFromABridge) {
  for (Path path : {Sat12, Sat16}) {
    DriveOn(path);
    LastResult.registersRead = true;
    LastResult.lbaMid = 0x33;
    ASSERT_NE(AtaCommandNoData(0, &kSmartEnable, &LastResult), 0) << kPaths[path].name;
    EXPECT_FALSE(LastResult.registersRead) << kPaths[path].name;
    EXPECT_EQ(LastResult.lbaMid, 0) << kPaths[path].name;
    EXPECT_EQ(SimRequests()[0].in[kCdbAt + 2] & 0x20, 0) << kPaths[path].name;
  }
}

}  // namespace
