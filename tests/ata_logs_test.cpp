// The ATA drive's own logs: the self-test log's ring read newest first, each
// result in words and which failures count, the summary error log, the
// device statistics and their flags, the verdict's log rules, and whole
// --details runs on simulated drives (requests, dump files, file mode,
// checksums, refusals).
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/ata_protocol.h"
#include "device/request_layouts.h"
#include "simdrives/simulated_drives.h"
#include "stages/ata_logs.h"
#include "tests/test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Byte 511 making the sector sum to 0 modulo 256.
void Seal(std::string& sector) {
  unsigned sum = 0;
  for (int i = 0; i < 511; i++) sum += static_cast<unsigned char>(sector[i]);
  sector[511] = static_cast<char>(-sum & 0xFF);
}

struct LoggedTest {
  unsigned type, status, hours;
  uint32_t lba;
};

// A self-test log as a drive writes it: the tests oldest first, the first
// in descriptor `first` (0-20), the ring wrapping, the index naming the
// newest.
std::string SelfTestLogOf(const std::vector<LoggedTest>& tests, int first = 0) {
  std::string log(512, '\0');
  log[0] = 1;
  int slot = first;
  for (const LoggedTest& t : tests) {
    slot = (first + static_cast<int>(&t - tests.data())) % 21;
    size_t at = 2 + 24 * slot;
    log[at] = static_cast<char>(t.type);
    log[at + 1] = static_cast<char>(t.status);
    PutLeAt(log, at + 2, t.hours, 2);
    PutLeAt(log, at + 5, t.lba, 4);
  }
  log[508] = static_cast<char>(tests.empty() ? 0 : slot + 1);
  Seal(log);
  return log;
}

std::vector<AtaSelfTestEntry> EntriesOf(const std::string& log) {
  AtaSelfTestEntry rows[AtaSelfTestDescriptors];
  int count = AtaSelfTestEntries(BlockData(log), rows);
  return std::vector<AtaSelfTestEntry>(rows, rows + count);
}

// 21 tests of hours 1 to 21 wherever the ring starts: read back newest first.
TEST(AtaSelfTestLog, TheRingIsReadNewestFirstWhereverItsIndexStands) {
  std::vector<LoggedTest> tests;
  for (unsigned h = 1; h <= 21; h++) tests.push_back({1, 0, h, 0});
  for (int first = 0; first < 21; first++) {
    SCOPED_TRACE(first);
    std::vector<AtaSelfTestEntry> rows = EntriesOf(SelfTestLogOf(tests, first));
    ASSERT_EQ(rows.size(), 21u);
    for (int i = 0; i < 21; i++) {
      EXPECT_EQ(rows[i].number, i + 1);
      EXPECT_EQ(rows[i].hours, 21u - i);
    }
  }
  // Fewer than 21: only the descriptors in use; an empty log has none.
  EXPECT_EQ(EntriesOf(SelfTestLogOf({{1, 0, 5, 0}, {2, 0, 9, 0}}, 20)).size(), 2u);
  EXPECT_EQ(EntriesOf(SelfTestLogOf({}, 0)).size(), 0u);
  // Index 0 is an empty log whatever the descriptors hold (smartctl reads
  // none); an index past the ring reads from the first descriptor back.
  std::string log = SelfTestLogOf(tests, 0);
  log[508] = 0;
  Seal(log);
  EXPECT_EQ(EntriesOf(log).size(), 0u);
  log[508] = 22;
  Seal(log);
  std::vector<AtaSelfTestEntry> rows = EntriesOf(log);
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(rows[0].hours, 1u);
  EXPECT_EQ(rows[1].hours, 21u);
}

TEST(AtaSelfTestLog, EachResultInWordsAndWhetherItFailed) {
  struct Case {
    unsigned status;
    const char* words;
    bool failed;
  } cases[] = {
      {0x00, "Completed without error", false},
      {0x10, "Aborted by host", false},
      {0x20, "Interrupted (host reset)", false},
      {0x30, "Fatal or unknown error", true},
      {0x40, "Completed: unknown failure", true},
      {0x50, "Completed: electrical failure", true},
      {0x60, "Completed: servo/seek failure", true},
      {0x79, "Completed: read failure", true},
      {0x80, "Completed: handling damage??", true},
      {0xF3, "Self-test routine in progress", false},
      {0x90, "Unknown status (0x9)", false},
      {0xA0, "Unknown status (0xa)", false},
      {0xE5, "Unknown status (0xe)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_STREQ(AtaSelfTestStatusName(c.status), c.words);
    std::vector<AtaSelfTestEntry> rows = EntriesOf(SelfTestLogOf({{1, c.status, 7, 0x1234}}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].failed, c.failed);
    EXPECT_EQ(rows[0].failingLba, 0x1234u);
  }
  // smartctl's words for each type, the codes without a name among them.
  const NamedCode types[] = {
      {0x01, "Short offline"},    {0x02, "Extended offline"},   {0x82, "Extended captive"},
      {0x83, "Conveyance captive"}, {0x7F, "Abort offline test"}, {0x45, "Vendor (0x45)"},
      {0xFF, "Vendor (0xff)"},    {0x10, "Reserved (0x10)"},    {0x8F, "Reserved (0x8f)"},
  };
  for (const NamedCode& t : types) EXPECT_STREQ(AtaSelfTestTypeName(t.code).text, t.name);
}

// The view's lines and the verdict's reasons of one set of logs.
struct LogLook {
  std::string lines;
  std::vector<std::string> reasons;
};

LogLook LookAt(const AtaLogView& view) {
  LogLook look;
  EmitAtaLogLines(view, [](const char* line, void* to) { *static_cast<std::string*>(to) += line; },
                  &look.lines);
  AtaLogRules(view,
              [](HealthReasonKind kind, const char* text, void* to) {
                static_cast<std::vector<std::string>*>(to)->push_back(
                    std::string(HealthReasonLabel(kind)) + ": " + text);
              },
              &look.reasons);
  return look;
}

AtaLogView SelfTestView(const std::string& log) {
  return {BlockData(log), NULL, NULL, LogRead, LogNoDumpFile, LogNoDumpFile};
}

// smartctl's rule: a failure counts unless a newer extended test passed.
TEST(AtaSelfTestLog, AFailureCountsUnlessANewerExtendedTestPassed) {
  struct Case {
    const char* name;
    std::vector<LoggedTest> tests;  // oldest first
    int failed, outdated;
    std::vector<std::string> reasons;
  } cases[] = {
      {"read failure, newest", {{2, 0x00, 1, 0}, {1, 0x73, 2, 77}}, 1, 0,
       {"warning: self-test 1 (Short offline) Completed: read failure"}},
      {"read failure outdated by an extended test", {{1, 0x73, 1, 77}, {2, 0x00, 2, 0}}, 1, 1,
       {}},
      {"a short test that passed outdates nothing", {{1, 0x50, 1, 0}, {1, 0x00, 2, 0}}, 1, 0,
       {"warning: self-test 2 (Short offline) Completed: electrical failure"}},
      {"the newest counting failure is named",
       {{2, 0x80, 1, 0}, {2, 0x00, 2, 0}, {1, 0x60, 3, 0}, {1, 0x40, 4, 0}}, 3, 1,
       {"warning: self-test 1 (Short offline) Completed: unknown failure"}},
      {"aborted and interrupted tests are no failure", {{1, 0x10, 1, 0}, {2, 0x20, 2, 0}}, 0, 0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = SelfTestLogOf(c.tests);
    std::vector<AtaSelfTestEntry> rows = EntriesOf(log);
    AtaSelfTestCounts counts = AtaSelfTestCountsOf(rows.data(), static_cast<int>(rows.size()));
    EXPECT_EQ(counts.failed, c.failed);
    EXPECT_EQ(counts.outdated, c.outdated);
    EXPECT_EQ(LookAt(SelfTestView(log)).reasons, c.reasons);
  }
}

TEST(AtaSelfTestLog, TheTableShowsEachTestNewestFirst) {
  const std::string log =
      SelfTestLogOf({{2, 0x00, 100, 0}, {1, 0x72, 120, 0x0ABCDEF1}, {1, 0xF9, 121, 0}});
  EXPECT_EQ(LookAt(SelfTestView(log)).lines,
            "Self-test log        : newest first\n"
            " Num Type               Status                         Left  Hours First failing LBA\n"
            "   1 Short offline      Self-test routine in progress  90 %    121 -\n"
            "   2 Short offline      Completed: read failure        20 %    120 180150001\n"
            "   3 Extended offline   Completed without error         0 %    100 -\n");
  EXPECT_EQ(LookAt(SelfTestView(SelfTestLogOf({}))).lines,
            "Self-test log        : no tests logged\n");
}

// A summary error log: the device's count, the structures from `first`,
// oldest first, each with its hours, status, error and LBA.
struct LoggedError {
  unsigned hours, status, error;
  uint32_t lba;
};
std::string ErrorLogOf(unsigned count, const std::vector<LoggedError>& errors, int first = 0) {
  std::string log(512, '\0');
  log[0] = 1;
  int slot = first;
  for (size_t k = 0; k < errors.size(); k++) {
    slot = (first + static_cast<int>(k)) % 5;
    size_t at = 2 + 90 * slot;
    log[at + 61] = static_cast<char>(errors[k].error);
    log[at + 62] = 1;
    PutLeAt(log, at + 63, errors[k].lba & 0xFFFFFF, 3);
    log[at + 66] = static_cast<char>(0x40 | (errors[k].lba >> 24 & 0x0F));
    log[at + 67] = static_cast<char>(errors[k].status);
    PutLeAt(log, at + 88, errors[k].hours, 2);
  }
  log[1] = static_cast<char>(errors.empty() ? 0 : slot + 1);
  PutLeAt(log, 452, count, 2);
  Seal(log);
  return log;
}

TEST(AtaErrorLog, CountAndTheNewestFiveInBrief) {
  std::vector<LoggedError> errors;
  for (unsigned k = 1; k <= 7; k++) errors.push_back({100 + k, 0x51, 0x40, 0x1000000u * k + k});
  // Seven errors in a ring of five: the last five remain, the ring
  // wrapped past its end.
  const std::string log = ErrorLogOf(7, std::vector<LoggedError>(errors.begin() + 2, errors.end()), 3);
  AtaLogView view = {NULL, BlockData(log), NULL, LogNoDumpFile, LogRead, LogNoDumpFile};
  LogLook look = LookAt(view);
  EXPECT_EQ(look.lines,
            "Error log            : 7 errors, the newest first\n"
            "  error 7 at 107 h: status 51h, error 40h, count 1, LBA 117440519\n"
            "  error 6 at 106 h: status 51h, error 40h, count 1, LBA 100663302\n"
            "  error 5 at 105 h: status 51h, error 40h, count 1, LBA 83886085\n"
            "  error 4 at 104 h: status 51h, error 40h, count 1, LBA 67108868\n"
            "  error 3 at 103 h: status 51h, error 40h, count 1, LBA 50331651\n");
  EXPECT_EQ(look.reasons, std::vector<std::string>{"warning: the error log counts 7 errors"});
  // A count below the structures in use: smartctl lists all five, numbered
  // down from the count past 1; the view shows those the count covers.
  const std::string few = ErrorLogOf(2, std::vector<LoggedError>(errors.begin(), errors.begin() + 5));
  AtaErrorEntry rows[AtaErrorStructures];
  ASSERT_EQ(AtaErrorEntries(BlockData(few), rows), 5);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(rows[i].number, 2 - i);
    EXPECT_EQ(rows[i].hours, 105u - i);
  }
  view.errorLog = BlockData(few);
  EXPECT_EQ(LookAt(view).lines,
            "Error log            : 2 errors, the newest first\n"
            "  error 2 at 105 h: status 51h, error 40h, count 1, LBA 83886085\n"
            "  error 1 at 104 h: status 51h, error 40h, count 1, LBA 67108868\n");
  const std::string none = ErrorLogOf(0, {});
  view.errorLog = BlockData(none);
  EXPECT_EQ(LookAt(view).lines, "Error log            : no errors logged\n");
  EXPECT_TRUE(LookAt(view).reasons.empty());
}

// Device statistics: the list of pages in sector 0, then pages by number.
struct Stat {
  unsigned page, offset;
  unsigned flags;  // bits 63-56
  uint64_t value;
};
std::string StatisticsOf(const std::vector<unsigned>& listed, const std::vector<Stat>& stats) {
  std::string log(AtaStatisticsBytes, '\0');
  log[0] = 1;
  log[8] = static_cast<char>(listed.size());
  for (size_t i = 0; i < listed.size(); i++) {
    log[9 + i] = static_cast<char>(listed[i]);
    log[512 * listed[i]] = 1;
    log[512 * listed[i] + 2] = static_cast<char>(listed[i]);
  }
  for (const Stat& s : stats) {
    PutLeAt(log, 512 * s.page + s.offset, s.value, 7);
    log[512 * s.page + s.offset + 7] = static_cast<char>(s.flags);
  }
  return log;
}

TEST(AtaDeviceStatistics, ValidStatisticsShownAndEnduranceUsedWarnsAt100) {
  const std::string log = StatisticsOf(
      {0, 1, 5, 7}, {{1, 16, 0xC0, 4242}, {1, 24, 0xC0, 0x123456789Aull}, {1, 40, 0x80, 5},
                     {5, 8, 0xC0, 0xFE}, {5, 32, 0xC0, 61}, {5, 40, 0xC0, 0x0B},
                     {7, 8, 0xC0, 100}});
  AtaLogView view = {NULL, NULL, BlockData(log), LogNoDumpFile, LogNoDumpFile, LogRead};
  LogLook look = LookAt(view);
  // Sectors read is supported but not valid: no line; the temperature is
  // a signed byte.
  EXPECT_EQ(look.lines,
            "Device statistics:\n"
            "  Power on hours     : 4242\n"
            "  Sectors written    : 78187493530\n"
            "  Temperature        : -2\n"
            "  Highest temp.      : 61\n"
            "  Lowest temp.       : 11\n"
            "Endurance used: 100 %\n");
  EXPECT_EQ(look.reasons, std::vector<std::string>{"warning: endurance used 100 %"});
  AtaStatistic rows[AtaKnownStatistics];
  ASSERT_EQ(AtaStatistics(BlockData(log), rows), 7);
  EXPECT_STREQ(rows[2].name, "Logical Sectors Read");
  EXPECT_FALSE(rows[2].valid);

  // 99 % is no warning; a page the list does not name is not read, nor one
  // whose header names another page.
  std::string worn = StatisticsOf({0, 1, 7}, {{7, 8, 0xC0, 99}, {1, 16, 0xC0, 1}});
  EXPECT_TRUE(LookAt({NULL, NULL, BlockData(worn), LogNoDumpFile, LogNoDumpFile, LogRead})
                  .reasons.empty());
  std::string unlisted = StatisticsOf({0, 1}, {{7, 8, 0xC0, 150}});
  unlisted[512 * 7] = 1;
  unlisted[512 * 7 + 2] = 7;
  EXPECT_FALSE(AtaStatisticsPageRead(BlockData(unlisted), 7));
  std::string misplaced = StatisticsOf({0, 7}, {{7, 8, 0xC0, 150}});
  misplaced[512 * 7 + 2] = 6;
  EXPECT_FALSE(AtaStatisticsPageRead(BlockData(misplaced), 7));
}

TEST(AtaLogs, ALogNotKeptOrRefusedHasItsLineAndOneNotInTheDumpsNone) {
  AtaLogView view = {NULL, NULL, NULL, LogNotKept, LogRefused, LogNoDumpFile};
  EXPECT_EQ(LookAt(view).lines,
            "Self-test log        : not kept by the drive\n"
            "Error log            : not read (the drive refused it)\n");
}

// ---- whole runs ----

std::vector<UCHAR> AsVector(const std::string& bytes) {
  return std::vector<UCHAR>(bytes.begin(), bytes.end());
}

// The log directory: log 04h with `sectors` sectors.
std::string DirectoryWith(unsigned sectors) {
  std::string directory(512, '\0');
  directory[0] = 1;
  PutLeAt(directory, 2 * 4, sectors, 2);
  PutLeAt(directory, 2 * 6, 1, 2);
  return directory;
}

// SMART READ LOG requests the run sent: (log address, count) in order.
std::vector<std::pair<int, int>> LogReadsSent() {
  std::vector<std::pair<int, int>> reads;
  for (const SimRequest& request : SimRequests()) {
    if (request.controlCode != IOCTL_ATA_PASS_THROUGH) continue;
    ATA_PASS_THROUGH_EX header;
    memcpy(&header, request.in.data(), sizeof header);
    if (header.CurrentTaskFile[TfCommand] == AtaSmart &&
        header.CurrentTaskFile[TfFeatures] == SmartReadLog)
      reads.push_back({header.CurrentTaskFile[TfLbaLow], header.CurrentTaskFile[TfCount]});
  }
  return reads;
}

const std::string kSelfTests =
    SelfTestLogOf({{2, 0x00, 100, 0}, {1, 0x72, 120, 0x0ABCDEF1}});
const std::string kErrors = ErrorLogOf(1, {{90, 0x51, 0x40, 0x1234}});
const std::string kStatistics =
    StatisticsOf({0, 1, 5, 7}, {{1, 16, 0xC0, 4242}, {5, 8, 0xC0, 30}, {7, 8, 0xC0, 12}});

SimDrive& LoggingDrive() {
  SimDrive& drive = AddSampleDrive(0);
  memcpy(drive.thresholds, SampleBlock("thresh.bin").data(), 512);
  drive.smartLogs[AtaSelfTestLog] = AsVector(kSelfTests);
  drive.smartLogs[AtaSummaryErrorLog] = AsVector(kErrors);
  drive.smartLogs[AtaLogDirectory] = AsVector(DirectoryWith(8));
  drive.smartLogs[AtaDeviceStatisticsLog] = AsVector(kStatistics);
  drive.identify[2 * 84] |= 0x20;  // General Purpose Logging supported
  return drive;
}

const char kLogView[] =
    "Self-test log        : newest first\n"
    " Num Type               Status                         Left  Hours First failing LBA\n"
    "   1 Short offline      Completed: read failure        20 %    120 180150001\n"
    "   2 Extended offline   Completed without error         0 %    100 -\n"
    "Error log            : 1 error, the newest first\n"
    "  error 1 at 90 h: status 51h, error 40h, count 1, LBA 4660\n"
    "Device statistics:\n"
    "  Power on hours     : 4242\n"
    "  Temperature        : 30\n"
    "Endurance used: 12 %\n"
    "Health: WARNING\n"
    "  warning: self-test 1 (Short offline) Completed: read failure\n"
    "  warning: the error log counts 1 error\n";

TEST(AtaLogRuns, DetailsReadEachLogSaveItsDumpAndFileModeShowsTheSame) {
  WorkingFolder folder;
  LoggingDrive();
  int status = -1;
  const std::string out = RunToolCapture({"0y", "--details"}, "", &status);
  EXPECT_EQ(LogReadsSent(), (std::vector<std::pair<int, int>>{{6, 1}, {1, 1}, {0, 1}, {4, 8}}));
  EXPECT_TRUE(Contains(out, std::string("Last self-test       : completed without error\n") +
                                kLogView))
      << out;
  EXPECT_TRUE(Contains(out, "Self-test log - ok!\nError log - ok!\nDevice statistics - ok!\n"))
      << out;
  EXPECT_EQ(status, 4);  // WARNING
  EXPECT_EQ(ReadWholeFile("selftest.bin"), kSelfTests);
  EXPECT_EQ(ReadWholeFile("errorlog.bin"), kErrors);
  EXPECT_EQ(ReadWholeFile("devstat.bin"), kStatistics);
  EXPECT_TRUE(Contains(ReadWholeFile("drevix.txt"), Crlf(kLogView)));

  ResetTool();
  const std::string fromFiles = RunToolCapture({"Fy", "--details"});
  EXPECT_TRUE(SimRequests().empty());
  EXPECT_TRUE(Contains(fromFiles, kLogView)) << fromFiles;
}

TEST(AtaLogRuns, WhatTheDriveSaysOfEachLogDecidesWhatIsAsked) {
  struct Case {
    const char* name;
    std::function<void(SimDrive&)> setUp;
    std::vector<std::pair<int, int>> reads;
    std::vector<std::string> shown;
    std::vector<std::string> missing;
    int status;
  } cases[] = {
      {"no self-tests, no error logging",
       [](SimDrive& d) {
         d.smart[367] &= ~0x10;
         d.smart[370] = 0;
         d.smart[511] += 0x11;
       },
       {{0, 1}, {4, 8}},
       {"Self-test log        : not kept by the drive\n",
        "Error log            : not kept by the drive\n", "Endurance used: 12 %\n"},
       {"error log counts"}, 0},
      {"no General Purpose Logging: no directory asked, so no statistics",
       [](SimDrive& d) { d.identify[2 * 84] &= ~0x20; },
       {{6, 1}, {1, 1}},
       {"Device statistics    : not kept by the drive\n"}, {"Endurance"}, 4},
      {"General Purpose Logging in word 87 alone",
       [](SimDrive& d) {
         d.identify[2 * 84] &= ~0x20;
         d.identify[2 * 87] |= 0x20;
       },
       {{6, 1}, {1, 1}, {0, 1}, {4, 8}},
       {"Endurance used: 12 %\n"}, {}, 4},
      {"word 84 not valid (bits 15-14 not 01b)",
       [](SimDrive& d) { d.identify[2 * 84 + 1] = 0xC0; },
       {{6, 1}, {1, 1}},
       {"Device statistics    : not kept by the drive\n"}, {"Endurance"}, 4},
      {"directory without statistics",
       [](SimDrive& d) { d.smartLogs[AtaLogDirectory] = AsVector(DirectoryWith(0)); },
       {{6, 1}, {1, 1}, {0, 1}},
       {"Device statistics    : not kept by the drive\n"}, {"Endurance"}, 4},
      {"statistics in fewer sectors than page 07h",
       [](SimDrive& d) {
         d.smartLogs[AtaLogDirectory] = AsVector(DirectoryWith(6));
         d.smartLogs[AtaDeviceStatisticsLog].resize(6 * 512);
       },
       {{6, 1}, {1, 1}, {0, 1}, {4, 6}},
       {"  Power on hours     : 4242\n"}, {"Endurance"}, 4},
      {"every log refused",
       [](SimDrive& d) { d.smartLogs.clear(); },
       {{6, 1}, {1, 1}, {0, 1}},
       {"Self-test log        : not read (the drive refused it)\n",
        "Error log            : not read (the drive refused it)\n",
        "Device statistics    : not kept by the drive\n", "Health: PASSED\n"},
       {}, 0},
      {"the self-test log's request fails",
       [](SimDrive& d) { d.logAnswer.failWith = 0x1F; },
       {{6, 1}, {1, 1}, {0, 1}},
       {"Self-test log        : not read (the drive refused it)\n", "Health: PASSED\n"},
       {"IOCtl"}, 0},
      {"checksums wrong",
       [](SimDrive& d) {
         d.smartLogs[AtaSelfTestLog][511] ^= 1;
         d.smartLogs[AtaSummaryErrorLog][511] ^= 1;
       },
       {{6, 1}, {1, 1}, {0, 1}, {4, 8}},
       {"Self-test log checksum error!\n", "Error log checksum error!\n",
        "Self-test log - ok!\n", "   1 Short offline"},
       {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder folder;
    ResetTool();
    SimDrive& drive = LoggingDrive();
    c.setUp(drive);
    int status = -1;
    const std::string out = RunToolCapture({"0y", "--details"}, "", &status);
    EXPECT_EQ(LogReadsSent(), c.reads);
    for (const std::string& line : c.shown) EXPECT_TRUE(Contains(out, line)) << line << out;
    for (const std::string& part : c.missing) EXPECT_FALSE(Contains(out, part)) << part << out;
    EXPECT_EQ(status, c.status);
  }
}

// The plain run sends no log request and shows nothing of the logs.
TEST(AtaLogRuns, ThePlainRunAsksForNoLog) {
  WorkingFolder folder;
  LoggingDrive();
  const std::string out = RunToolCapture({"0y"});
  EXPECT_TRUE(LogReadsSent().empty());
  EXPECT_FALSE(Contains(out, "log"));
  EXPECT_FALSE(FileExists("selftest.bin"));
}

}  // namespace

namespace {

// The document's text from the member `name` to the end of its value, as
// the writer indents it at the drive object's level.
std::string Member(const std::string& document, const std::string& name) {
  const size_t at = document.find("\n  \"" + name + "\": ");
  if (at == std::string::npos) return "";
  const size_t end = document.find("\n  }", at);
  return document.substr(at + 1, end + 4 - at - 1);
}

TEST(AtaLogRuns, JsonCarriesEachLogInSmartctlsShapes) {
  WorkingFolder folder;
  LoggingDrive();
  const std::string out = RunToolCapture({"0", "--json"});
  EXPECT_TRUE(LogReadsSent().size() == 4u);
  EXPECT_FALSE(FileExists("selftest.bin"));
  // Short test 72h: read failure, 20 % left, at 120 h, LBA 0ABCDEF1h =
  // 180,150,001; then the extended test that passed, at 100 h.
  EXPECT_EQ(Member(out, "ata_smart_self_test_log"), R"(  "ata_smart_self_test_log": {
    "standard": {
      "revision": 1,
      "table": [
        {
          "type": {
            "value": 1,
            "string": "Short offline"
          },
          "status": {
            "value": 114,
            "string": "Completed: read failure",
            "remaining_percent": 20,
            "passed": false
          },
          "lifetime_hours": 120,
          "lba": 180150001
        },
        {
          "type": {
            "value": 2,
            "string": "Extended offline"
          },
          "status": {
            "value": 0,
            "string": "Completed without error",
            "passed": true
          },
          "lifetime_hours": 100
        }
      ],
      "count": 2,
      "error_count_total": 1,
      "error_count_outdated": 0
    }
  })") << out;
  // One error at 90 h: status 51h, error 40h, count 1, LBA 1234h = 4,660
  // with device 40h.
  EXPECT_EQ(Member(out, "ata_smart_error_log"), R"(  "ata_smart_error_log": {
    "summary": {
      "revision": 1,
      "count": 1,
      "logged_count": 1,
      "table": [
        {
          "error_number": 1,
          "lifetime_hours": 90,
          "completion_registers": {
            "error": 64,
            "status": 81,
            "count": 1,
            "lba": 4660,
            "device": 64
          }
        }
      ]
    }
  })") << out;
  // Power-on hours 4,242 (flags C0h: supported, valid), 30 C, 12 % used.
  EXPECT_TRUE(Contains(Member(out, "ata_device_statistics"), R"(        "number": 7,
        "name": "Solid State Device Statistics",
        "revision": 1,
        "table": [
          {
            "offset": 8,
            "name": "Percentage Used Endurance Indicator",
            "size": 1,
            "value": 12,
            "flags": {
              "value": 192,
              "string": "---",
              "valid": true,
              "normalized": false,
              "supports_dsn": false,
              "monitored_condition_met": false
            }
          }
        ]
)")) << out;
  EXPECT_TRUE(Contains(out, "\"text\": \"self-test 1 (Short offline) Completed: read failure\""));
}

}  // namespace
