// The drive access interface: the path every operation opens, the dispatch by
// transport, and one open and close per device operation.
#include <gtest/gtest.h>

#include "device/drive_access.h"
#include "device/transports.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

// The status of commands whose registers these tests do not look at.
AtaResult unread;

// The last byte, 0xEC, is the ATA command IDENTIFY DEVICE; the count of 1 before it asks for one
// sector, which the 512-byte blocks below can hold.
const AtaRegisters kIdentify = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC};

// Only the low byte of the number reaches the path: 300 is 256 + 44 and opens drive 44, 256 wraps
// to 0, and -1 has all bits set and gives 255. No drive is added, so these opens find nothing, yet
// the simulation still records the path asked for.
TEST(OpenPhysicalDrive, KeepsTheLowEightBitsOfTheDriveNumber) {
  struct Case {
    int drive;
    const char* path;
  } cases[] = {{0, "\\\\.\\PhysicalDrive0"},     {3, "\\\\.\\PhysicalDrive3"},
               {255, "\\\\.\\PhysicalDrive255"}, {256, "\\\\.\\PhysicalDrive0"},
               {300, "\\\\.\\PhysicalDrive44"},  {-1, "\\\\.\\PhysicalDrive255"}};
  for (const Case& c : cases) {
    ResetTool();
    OpenPhysicalDrive(c.drive);
    // Stops the test here if nothing was recorded, since the next line indexes the first open.
    ASSERT_EQ(SimOpens().size(), 1u);
    EXPECT_EQ(SimOpens()[0].path, c.path) << c.drive;
  }
}

TEST(OpenPhysicalDrive, OpensForReadAndWriteSharedForBoth) {
  ResetTool();
  SimAddDrive(1);
  HANDLE drive = OpenPhysicalDrive(1);
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  CloseHandle(drive);
  // The record of an open outlasts its handle, so it can be read after the close.
  const SimOpen& open = SimOpens().at(0);
  EXPECT_EQ(open.access, GENERIC_READ | GENERIC_WRITE);
  EXPECT_EQ(open.shareMode, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(open.disposition, static_cast<DWORD>(OPEN_EXISTING));
  EXPECT_EQ(open.flags, 0u);
}

TEST(OpenPhysicalDrive, AbsentDriveGivesInvalidHandleAndTheLastError) {
  ResetTool();
  EXPECT_EQ(OpenPhysicalDrive(7), INVALID_HANDLE_VALUE);
  EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
}

TEST(Dispatch, UnknownTransportsFailWithoutTouchingADrive) {
  for (int transport : {2, 3, -1}) {
    ResetTool();
    SimAddDrive(0);
    Transport = static_cast<TransportKind>(transport);
    unsigned char block[512];
    // A status other than zero beforehand, so that the zero expected below shows that the refused
    // command cleared it.
    AtaResult ata = {0x51};
    // Clearing the last error before each of the three calls keeps one call's ERROR_NOT_SUPPORTED
    // from passing for the next one's.
    SetLastError(0);
    EXPECT_EQ(AtaCommandIn(0, &kIdentify, block, sizeof block, &ata), 0) << transport;
    EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_NOT_SUPPORTED)) << transport;
    EXPECT_EQ(ata.status, 0) << transport;
    SetLastError(0);
    EXPECT_EQ(AtaCommandNoData(0, &kIdentify, &ata), 0) << transport;
    EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_NOT_SUPPORTED)) << transport;
    SetLastError(0);
    // Set to true first, so that false afterwards can only come from the call.
    ata.registersRead = true;
    EXPECT_EQ(AtaCommandReadingRegisters(0, &kIdentify, &ata), 0) << transport;
    EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_NOT_SUPPORTED)) << transport;
    EXPECT_FALSE(ata.registersRead) << transport;
    // Drive 0 is present, so an empty list means the refusal came before any attempt to open it.
    EXPECT_TRUE(SimOpens().empty()) << transport;
    EXPECT_TRUE(SimRequests().empty()) << transport;
  }
}

TEST(Dispatch, EachTransportSendsItsOwnRequest) {
  struct Case {
    TransportKind transport;
    DWORD controlCode;
  } cases[] = {{TransportAta, IOCTL_ATA_PASS_THROUGH},
               {TransportUsb, IOCTL_SCSI_PASS_THROUGH}};
  for (const Case& c : cases) {
    ResetTool();
    SimAddDrive(0);
    SelectPassThroughMethod();
    Transport = c.transport;
    unsigned char block[512];
    EXPECT_NE(AtaCommandIn(0, &kIdentify, block, sizeof block, &unread), 0);
    EXPECT_NE(AtaCommandNoData(0, &kIdentify, &unread), 0);
    ASSERT_EQ(SimRequests().size(), 2u);
    EXPECT_EQ(SimRequests()[0].controlCode, c.controlCode);
    EXPECT_EQ(SimRequests()[1].controlCode, c.controlCode);
  }
}

TEST(Dispatch, TwoCommandsOpenAndCloseTheDriveTwice) {
  ResetTool();
  SimAddDrive(0);
  SelectPassThroughMethod();
  unsigned char block[512];
  AtaCommandIn(0, &kIdentify, block, sizeof block, &unread);
  // Checked between the two commands: the first must close its own handle, not leave it for the
  // second to reuse.
  EXPECT_EQ(SimOpenHandles(), 0);
  AtaCommandNoData(0, &kIdentify, &unread);
  EXPECT_EQ(SimOpens().size(), 2u);
  EXPECT_EQ(SimOpenHandles(), 0);
}

}  // namespace
