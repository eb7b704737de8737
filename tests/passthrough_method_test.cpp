// The choice of native request by system version, judged by what the next
// IDENTIFY DEVICE actually sends.
#include <gtest/gtest.h>

#include "device/drive_access.h"
#include "device/transports.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

// The status of commands whose registers these tests do not look at.
AtaResult unread;

// The last byte, 0xEC, is the command code of IDENTIFY DEVICE.
const AtaRegisters kIdentify = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC};
// Zero equals neither of the two pass-through control codes, so it can mark the cases where
// nothing may be sent.
const DWORD kNoRequest = 0;

struct VersionCase {
  DWORD major, minor;
  const char* csdVersion;
  // Makes the version query fail for both record sizes, while the next flag makes it fail for the
  // longer one alone.
  bool queryFails;
  bool shortRecordOnly;
  DWORD sentRequest;  // kNoRequest: the command is refused
};

// Version 5.2, major versions 6 and 10, and 5.1 from service pack 2 on send the ATA request. 5.0,
// 5.3 and 5.1 with a lower or unreadable service pack send the IDE request. Major versions below 5
// and a failed query send nothing.
const VersionCase kVersionCases[] = {
    {10, 0, "", false, false, IOCTL_ATA_PASS_THROUGH},
    {6, 1, "Service Pack 1", false, false, IOCTL_ATA_PASS_THROUGH},
    {6, 0, "", false, false, IOCTL_ATA_PASS_THROUGH},
    {5, 2, "", false, false, IOCTL_ATA_PASS_THROUGH},
    {5, 2, "Service Pack 2", false, false, IOCTL_ATA_PASS_THROUGH},
    // Server 2003 needs no service pack, whatever the text says.
    {5, 2, "Service Pack -1", false, false, IOCTL_ATA_PASS_THROUGH},
    {5, 1, "Service Pack 2", false, false, IOCTL_ATA_PASS_THROUGH},
    {5, 1, "Service Pack 3", false, false, IOCTL_ATA_PASS_THROUGH},
    {5, 1, "Service Pack 10", false, false, IOCTL_ATA_PASS_THROUGH},
    // The number is read from index 13 as atoi reads: spaces, then digits.
    {5, 1, "Service Pack  2", false, false, IOCTL_ATA_PASS_THROUGH},
    {5, 1, "Service Pack 2, v.3244", false, false, IOCTL_ATA_PASS_THROUGH},
    {5, 1, "Service Pack 1", false, false, IOCTL_IDE_PASS_THROUGH},
    {5, 1, "Service Pack 1a", false, false, IOCTL_IDE_PASS_THROUGH},
    {5, 1, "", false, false, IOCTL_IDE_PASS_THROUGH},
    {5, 1, "Service Pack ", false, false, IOCTL_IDE_PASS_THROUGH},
    {5, 1, "Service Pack", false, false, IOCTL_IDE_PASS_THROUGH},
    {5, 1, "SP2", false, false, IOCTL_IDE_PASS_THROUGH},
    {5, 0, "Service Pack 4", false, false, IOCTL_IDE_PASS_THROUGH},
    {5, 3, "", false, false, IOCTL_IDE_PASS_THROUGH},
    {4, 0, "Service Pack 6", false, false, kNoRequest},
    {3, 51, "", false, false, kNoRequest},
    {10, 0, "", true, false, kNoRequest},
    // Systems that know only the 148-byte record answer the second query.
    {5, 1, "Service Pack 2", false, true, IOCTL_ATA_PASS_THROUGH},
    {5, 0, "", false, true, IOCTL_IDE_PASS_THROUGH},
    {4, 0, "Service Pack 5", false, true, kNoRequest},
};

TEST(SelectPassThroughMethod, VersionDecidesWhichRequestIdentifySends) {
  for (const VersionCase& c : kVersionCases) {
    // Clears what the previous case left, so the single request counted below belongs to this
    // case.
    ResetTool();
    SimAddDrive(0);
    SimSetVersion(c.major, c.minor, c.csdVersion, c.queryFails);
    SimSetVersionShortRecordOnly(c.shortRecordOnly);
    // Must run before the command, since it settles which request AtaCommandIn sends.
    SelectPassThroughMethod();
    unsigned char block[512];
    int result = AtaCommandIn(0, &kIdentify, block, sizeof block, &unread);
    std::string label = std::to_string(c.major) + "." + std::to_string(c.minor) +
                        " \"" + c.csdVersion + "\"" + (c.queryFails ? " fails" : "") +
                        (c.shortRecordOnly ? " short record" : "");
    if (c.sentRequest == kNoRequest) {
      EXPECT_EQ(result, 0) << label;
      // The refusal happens before anything reaches the drive, and the reason is left in
      // LastDriveError.
      EXPECT_TRUE(SimRequests().empty()) << label;
      EXPECT_EQ(LastDriveError(), static_cast<unsigned long>(ERROR_NOT_SUPPORTED)) << label;
    } else {
      EXPECT_NE(result, 0) << label;
      ASSERT_EQ(SimRequests().size(), 1u) << label;
      EXPECT_EQ(SimRequests()[0].controlCode, c.sentRequest) << label;
    }
    EXPECT_EQ(SimOpenHandles(), 0) << label;
  }
}

// 156 and 148 are the sizes of the extended and the plain system version record. The second size
// is asked for just after the first fails, so a query that fails outright and a system that knows
// only the short record show the same two sizes.
TEST(SelectPassThroughMethod, AsksFor156BytesAndRetriesWith148OnlyOnFailure) {
  struct Case {
    bool queryFails, shortRecordOnly;
    std::vector<DWORD> sizes;
  } cases[] = {{false, false, {156}}, {false, true, {156, 148}}, {true, false, {156, 148}}};
  for (const Case& c : cases) {
    ResetTool();
    SimSetVersion(5, 1, "Service Pack 2", c.queryFails);
    SimSetVersionShortRecordOnly(c.shortRecordOnly);
    SelectPassThroughMethod();
    EXPECT_EQ(SimVersionQueries(), c.sizes);
  }
}

TEST(SelectPassThroughMethod, KeepsTheVersionRecordForTheRun) {
  ResetTool();
  SimSetVersion(5, 1, "Service Pack 3");
  SelectPassThroughMethod();
  EXPECT_EQ(VersionRecord.dwMajorVersion, 5u);
  EXPECT_EQ(VersionRecord.dwMinorVersion, 1u);
  EXPECT_STREQ(VersionRecord.szCSDVersion, "Service Pack 3");
  EXPECT_TRUE(UseAtaPassThrough);
  SelectPassThroughMethod();
  EXPECT_TRUE(UseAtaPassThrough);
  // The second call asks the system again instead of reusing the stored record, so one query is
  // counted per call.
  EXPECT_EQ(SimVersionQueries().size(), 2u);
}

TEST(SelectPassThroughMethod, FailedQueryClearsWhatAnEarlierQueryLeft) {
  ResetTool();
  SimAddDrive(0);
  // This first call fills the version record, so the failed query after it has something to clear.
  SelectPassThroughMethod();
  SimSetVersion(10, 0, "", true);
  SelectPassThroughMethod();
  // A zero major version stands for "unknown", and later commands are refused on it.
  EXPECT_EQ(VersionRecord.dwMajorVersion, 0u);
  EXPECT_FALSE(UseAtaPassThrough);
  unsigned char block[512];
  EXPECT_EQ(AtaCommandIn(0, &kIdentify, block, sizeof block, &unread), 0);
  // The refusal covers commands without data as well as those that read a block.
  EXPECT_EQ(AtaCommandNoData(0, &kIdentify, &unread), 0);
  EXPECT_TRUE(SimRequests().empty());
}

}  // namespace
