// An NVMe drive's Error Information and Device Self-test logs: how many
// error entries are read, the self-test results newest first with their
// words and the outdating rule, and whole --details runs on a simulated
// drive (the queries sent, the dumps, file mode, a drive that refuses the
// self-test log or does not run self-tests).
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/little_endian.h"
#include "device/request_layouts.h"
#include "simdrives/simulated_drives.h"
#include "stages/nvme_logs.h"
#include "tests/test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string HealthWithErrorCount(uint64_t low, uint64_t high = 0) {
  std::string log(512, '\0');
  PutLeAt(log, 176, low, 8);
  PutLeAt(log, 184, high, 8);
  return log;
}

TEST(NvmeLogs, TheHealthLogsCountSaysHowManyErrorEntriesAreRead) {
  EXPECT_EQ(NvmeErrorEntriesToRead(BlockData(HealthWithErrorCount(0))), 0u);
  EXPECT_EQ(NvmeErrorEntriesToRead(BlockData(HealthWithErrorCount(3))), 3u);
  EXPECT_EQ(NvmeErrorEntriesToRead(BlockData(HealthWithErrorCount(16))), 16u);
  EXPECT_EQ(NvmeErrorEntriesToRead(BlockData(HealthWithErrorCount(17))), 16u);
  EXPECT_EQ(NvmeErrorEntriesToRead(BlockData(HealthWithErrorCount(0, 1))), 16u);
}

struct Result {
  unsigned code, result;
  uint64_t hours;
  unsigned valid;
  uint64_t lba;
};

// A self-test log: the current operation and completion, then the results
// newest first, the rest unused (Fh).
std::string SelfTestLog(unsigned running, unsigned done, const std::vector<Result>& results) {
  std::string log(564, '\0');
  log[0] = static_cast<char>(running);
  log[1] = static_cast<char>(done);
  for (int i = 0; i < 20; i++) log[4 + 28 * i] = 0x0F;
  for (size_t i = 0; i < results.size(); i++) {
    size_t at = 4 + 28 * i;
    log[at] = static_cast<char>(results[i].code << 4 | results[i].result);
    log[at + 2] = static_cast<char>(results[i].valid);
    PutLeAt(log, at + 4, results[i].hours, 8);
    PutLeAt(log, at + 12, 1, 4);
    PutLeAt(log, at + 16, results[i].lba, 8);
  }
  return log;
}

std::string Lines(const NvmeLogView& view, std::vector<std::string>* reasons = NULL) {
  std::string lines;
  EmitNvmeLogLines(view, [](const char* line, void* to) { *static_cast<std::string*>(to) += line; },
                   &lines);
  if (reasons)
    NvmeLogRules(view,
                 [](HealthReasonKind kind, const char* text, void* to) {
                   static_cast<std::vector<std::string>*>(to)->push_back(
                       std::string(HealthReasonLabel(kind)) + ": " + text);
                 },
                 reasons);
  return lines;
}

TEST(NvmeSelfTestLog, ResultsNewestFirstInWordsAndAFailureCountsUnlessOutdated) {
  struct Case {
    const char* name;
    std::vector<Result> results;  // newest first
    std::vector<std::string> reasons;
  } cases[] = {
      {"segments failed, newest", {{1, 7, 30, 2, 4096}, {2, 0, 20, 0, 0}},
       {"warning: self-test 1 (Short) Completed: failed segments"}},
      {"failure outdated by a newer extended test", {{2, 0, 30, 0, 0}, {1, 5, 20, 0, 0}}, {}},
      {"aborted tests are no failure", {{1, 1, 30, 0, 0}, {2, 2, 20, 0, 0}, {2, 8, 10, 0, 0}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = SelfTestLog(0, 0, c.results);
    NvmeLogView view = {NULL, 0, BlockData(log), LogNoDumpFile, LogRead};
    std::vector<std::string> reasons;
    Lines(view, &reasons);
    EXPECT_EQ(reasons, c.reasons);
  }
  const std::string log = SelfTestLog(2, 40, {{1, 7, 30, 2, 4096}, {2, 0, 20, 0, 0}});
  NvmeLogView view = {NULL, 0, BlockData(log), LogNoDumpFile, LogRead};
  EXPECT_EQ(Lines(view),
            "Self-test running    : Extended self-test in progress, 40 % done\n"
            "Self-test log        : newest first\n"
            " Num Type            Result                               Hours Failing LBA\n"
            "   1 Short           Completed: failed segments              30 4096\n"
            "   2 Extended        Completed without error                 20 -\n");
}

TEST(NvmeErrorLog, EntriesInUseInBriefTheNewestFive) {
  std::string log(1024, '\0');
  for (int i = 0; i < 7; i++) {
    PutLeAt(log, 64 * i, 20 - i, 8);       // error count, the newest first
    PutLeAt(log, 64 * i + 10, 0x10 + i, 2);  // command id
    PutLeAt(log, 64 * i + 12, 0x4004, 2);   // status: invalid field
    PutLeAt(log, 64 * i + 24, 1, 4);
  }
  NvmeLogView view = {BlockData(log), 7, NULL, LogRead, LogNotKept};
  EXPECT_EQ(Lines(view),
            "Error log            : 7 entries read, the newest first\n"
            "  error 20: queue 0, command 0010h, status 4004h, LBA 0, NSID 1\n"
            "  error 19: queue 0, command 0011h, status 4004h, LBA 0, NSID 1\n"
            "  error 18: queue 0, command 0012h, status 4004h, LBA 0, NSID 1\n"
            "  error 17: queue 0, command 0013h, status 4004h, LBA 0, NSID 1\n"
            "  error 16: queue 0, command 0014h, status 4004h, LBA 0, NSID 1\n"
            "Self-test log        : not kept by the drive\n");
  // Only the entries read count; unused ones (count 0) are skipped.
  NvmeErrorEntry rows[16];
  EXPECT_EQ(NvmeErrorEntries(BlockData(log), 3, rows), 3);
  EXPECT_EQ(NvmeErrorEntries(BlockData(log), 16, rows), 7);
}

// ---- whole runs ----

struct LogQuery {
  DWORD value, length;
};
bool operator==(const LogQuery& a, const LogQuery& b) {
  return a.value == b.value && a.length == b.length;
}
std::ostream& operator<<(std::ostream& out, const LogQuery& q) {
  return out << "log " << q.value << " (" << q.length << " bytes)";
}

// The log page queries the run sent, in order.
std::vector<LogQuery> LogQueriesSent() {
  std::vector<LogQuery> queries;
  for (const SimRequest& request : SimRequests()) {
    if (request.controlCode != IOCTL_STORAGE_QUERY_PROPERTY || request.in.size() < 48) continue;
    if (Le32At(request.in.data(), NvmeDataTypeAt) != NVMeDataTypeLogPage) continue;
    queries.push_back({Le32At(request.in.data(), NvmeRequestValueAt),
                       Le32At(request.in.data(), NvmeDataLengthAt)});
  }
  return queries;
}

const std::string kSelfTests = SelfTestLog(0, 0, {{2, 0, 120, 0, 0}});

SimDrive& LoggingNvmeDrive() {
  SimDrive& drive = SimAddDrive(0);
  drive.busType = BusTypeNvme;
  PutLeAt(drive.nvmeController, 256, 0x10, 2);  // OACS: Device Self-test
  drive.nvmeNamespace[128 + 2] = 9;
  PutLeAt(drive.nvmeHealthLog, 176, 2, 8);
  PutLeAt(drive.nvmeErrorLog, 0, 2, 8);
  PutLeAt(drive.nvmeErrorLog, 12, 0x4004, 2);
  PutLeAt(drive.nvmeErrorLog, 64, 1, 8);
  memcpy(drive.nvmeSelfTestLog, kSelfTests.data(), 564);
  return drive;
}

const char kNvmeLogView[] =
    "Error log            : 2 entries read, the newest first\n"
    "  error 2: queue 0, command 0000h, status 4004h, LBA 0, NSID 0\n"
    "  error 1: queue 0, command 0000h, status 0000h, LBA 0, NSID 0\n"
    "Self-test log        : newest first\n"
    " Num Type            Result                               Hours Failing LBA\n"
    "   1 Extended        Completed without error                120 -\n"
    "Health: PASSED\n";

TEST(NvmeLogRuns, DetailsReadBothLogsSaveTheirDumpsAndFileModeShowsTheSame) {
  WorkingFolder folder;
  LoggingNvmeDrive();
  const std::string out = RunToolCapture({"0y", "--details"});
  EXPECT_EQ(LogQueriesSent(), (std::vector<LogQuery>{{2, 512}, {1, 128}, {6, 564}}));
  EXPECT_TRUE(Contains(out, kNvmeLogView)) << out;
  EXPECT_EQ(ReadWholeFile("errorlog.bin").size(), 1024u);
  EXPECT_EQ(ReadWholeFile("selftest.bin"), kSelfTests);

  ResetTool();
  const std::string fromFiles = RunToolCapture({"Fy", "--details"});
  EXPECT_TRUE(SimRequests().empty());
  EXPECT_TRUE(Contains(fromFiles, kNvmeLogView)) << fromFiles;

  // The plain run asks for the health log alone.
  ResetTool();
  LoggingNvmeDrive();
  RunToolCapture({"0y"});
  EXPECT_EQ(LogQueriesSent(), (std::vector<LogQuery>{{2, 512}}));
}

TEST(NvmeLogRuns, ARefusedOrUnsupportedLogLeavesTheRestOfTheView) {
  WorkingFolder folder;
  SimDrive& refusing = LoggingNvmeDrive();
  refusing.selfTestLogAnswer.failWith = ERROR_INVALID_FUNCTION;
  int status = -1;
  std::string out = RunToolCapture({"0y", "--details"}, "", &status);
  EXPECT_TRUE(Contains(out, "Self-test log        : not read (the drive refused it)\n"
                            "Health: PASSED\n"))
      << out;
  EXPECT_TRUE(Contains(out, "  error 2: queue 0"));
  EXPECT_EQ(status, 0);

  ResetTool();
  SimDrive& plain = LoggingNvmeDrive();
  PutLeAt(plain.nvmeController, 256, 0, 2);
  PutLeAt(plain.nvmeHealthLog, 176, 0, 8);
  out = RunToolCapture({"0y", "--details"});
  EXPECT_EQ(LogQueriesSent(), (std::vector<LogQuery>{{2, 512}}));
  EXPECT_TRUE(Contains(out, "Error log            : no errors logged\n"
                            "Self-test log        : not kept by the drive\n"))
      << out;
}

}  // namespace
