// The generic SCSI command: the request every CDB goes out in, what a SCSI
// disk's answer and refusal bring back, and the lengths turned down before
// anything is sent.
#include <gtest/gtest.h>

#include <string.h>

#include "device/drive_access.h"
#include "device/request_layouts.h"
#include "device/scsi_cdb.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

const size_t kScsiHeaderBytes = ByLayout(44, 56);
const size_t kSenseAt = ByLayout(48, 60);
const size_t kDataAt = ByLayout(80, 92);

SimDrive& SasDisk() {
  ResetTool();
  SimDrive& drive = SimAddDrive(0);
  drive.busType = 10;  // SAS
  drive.scsi.present = true;
  for (int i = 0; i < 96; i++) drive.scsi.inquiry.push_back(static_cast<UCHAR>(i + 1));
  drive.scsi.logPages[0x00] = {0x00, 0x00, 0x00, 0x02, 0x00, 0x0D};
  return drive;
}

SCSI_PASS_THROUGH HeaderOf(const SimRequest& request) {
  SCSI_PASS_THROUGH header;
  memcpy(&header, request.in.data(), sizeof header);
  return header;
}

TEST(ScsiCommand, EachCdbGoesOutInTheSatTransportsRequest) {
  const struct {
    const char* name;
    ScsiCommand command;
    unsigned long length;
  } cases[] = {
      {"INQUIRY", InquiryCdb(false, 0, 96), 96},
      {"INQUIRY VPD 80h", InquiryCdb(true, 0x80, 252), 252},
      {"READ CAPACITY (10)", ReadCapacity10Cdb(), 8},
      {"READ CAPACITY (16)", ReadCapacity16Cdb(32), 32},
      {"LOG SENSE 00h", LogSenseCdb(0x00, 1024), 1024},
      {"MODE SENSE (10) 1Ch", ModeSense10Cdb(0x1C, 64), 64},
      {"READ DEFECT DATA (10)", ReadDefectData10Cdb(4), 4},
      {"REQUEST SENSE", RequestSenseCdb(252), 252},
  };
  for (const auto& c : cases) {
    SasDisk();
    unsigned char buffer[1024];
    memset(buffer, 0xEE, sizeof buffer);
    ScsiOutcome outcome;
    ScsiCommandIn(0, &c.command, buffer, c.length, &outcome);
    ASSERT_EQ(SimRequests().size(), 1u) << c.name;
    const SimRequest& sent = SimRequests()[0];
    EXPECT_EQ(sent.controlCode, static_cast<DWORD>(IOCTL_SCSI_PASS_THROUGH)) << c.name;
    EXPECT_EQ(sent.inLength, kScsiHeaderBytes) << c.name;
    EXPECT_EQ(sent.outLength, kDataAt + c.length) << c.name;
    SCSI_PASS_THROUGH header = HeaderOf(sent);
    EXPECT_EQ(header.Length, kScsiHeaderBytes) << c.name;
    EXPECT_EQ(header.CdbLength, c.command.cdbLength) << c.name;
    EXPECT_EQ(header.SenseInfoLength, 24) << c.name;
    EXPECT_EQ(header.DataIn, SCSI_IOCTL_DATA_IN) << c.name;
    EXPECT_EQ(header.DataTransferLength, c.length) << c.name;
    EXPECT_EQ(header.TimeOutValue, 2u) << c.name;
    EXPECT_EQ(header.DataBufferOffset, kDataAt) << c.name;
    EXPECT_EQ(header.SenseInfoOffset, kSenseAt) << c.name;
    EXPECT_EQ(Bytes(header.Cdb, 16), Bytes(c.command.cdb, 16)) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

TEST(ScsiCommand, ShortAnswerIsDataAndTheRestOfTheBufferZero) {
  SimDrive& drive = SasDisk();
  const ScsiCommand inquiry = InquiryCdb(false, 0, 255);
  unsigned char buffer[255];
  memset(buffer, 0xEE, sizeof buffer);
  ScsiOutcome outcome;
  ASSERT_NE(ScsiCommandIn(0, &inquiry, buffer, sizeof buffer, &outcome), 0);
  EXPECT_EQ(outcome.status, ScsiStatusGood);
  EXPECT_EQ(outcome.transferred, 96u);
  EXPECT_EQ(outcome.senseLength, 0u);
  EXPECT_EQ(Bytes(buffer, 96), drive.scsi.inquiry);
  EXPECT_EQ(Bytes(buffer + 96, 255 - 96), std::vector<UCHAR>(255 - 96, 0));
}

TEST(ScsiCommand, RefusalComesBackAsStatusAndSenseInEitherForm) {
  for (bool descriptor : {false, true}) {
    SimDrive& drive = SasDisk();
    drive.scsi.descriptorSense = descriptor;
    const ScsiCommand logSense = LogSenseCdb(0x02, 1024);  // not on the disk
    unsigned char buffer[1024];
    memset(buffer, 0xEE, sizeof buffer);
    ScsiOutcome outcome;
    ASSERT_NE(ScsiCommandIn(0, &logSense, buffer, sizeof buffer, &outcome), 0) << descriptor;
    EXPECT_EQ(outcome.status, ScsiStatusCheckCondition) << descriptor;
    EXPECT_EQ(outcome.transferred, 0u) << descriptor;
    EXPECT_EQ(outcome.sense[0], descriptor ? 0x72 : 0x70) << descriptor;
    EXPECT_EQ(outcome.senseLength, descriptor ? 8u : 18u) << descriptor;
    EXPECT_EQ(buffer[0], 0) << descriptor;
  }
}

TEST(ScsiCommand, FailedRequestAndBadLengthsFailWithTheirCodes) {
  SimDrive& drive = SasDisk();
  drive.satFailWith = ERROR_INVALID_FUNCTION;
  const ScsiCommand inquiry = InquiryCdb(false, 0, 96);
  unsigned char buffer[96];
  ScsiOutcome outcome;
  EXPECT_EQ(ScsiCommandIn(0, &inquiry, buffer, sizeof buffer, &outcome), 0);
  EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(SimRequests().size(), 1u);
  EXPECT_EQ(SimOpenHandles(), 0);

  SasDisk();
  EXPECT_EQ(ScsiCommandIn(0, &inquiry, buffer, 0, &outcome), 0);
  EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_INVALID_PARAMETER));
  static unsigned char big[MaxTransferBytes + 1];
  EXPECT_EQ(ScsiCommandIn(0, &inquiry, big, sizeof big, &outcome), 0);
  EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(SimRequests().empty());
  EXPECT_TRUE(SimOpens().empty());
}

}  // namespace
