// --test TYPE: the command lines it takes and refuses, the one command it
// sends for each type (off-line mode, never captive) after the SMART data
// it reads for the test's minutes, a drive that refuses the test, and an
// NVMe drive; nothing else is read, written or asked.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/ata_protocol.h"
#include "device/request_layouts.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each ATA command the run sent: features (or the command) and LBA low.
std::vector<std::pair<int, int>> CommandsSent() {
  std::vector<std::pair<int, int>> sent;
  for (const SimRequest& request : SimRequests()) {
    if (request.controlCode != IOCTL_ATA_PASS_THROUGH) continue;
    ATA_PASS_THROUGH_EX header;
    memcpy(&header, request.in.data(), sizeof header);
    const UCHAR* task = header.CurrentTaskFile;
    sent.push_back({task[TfCommand] == AtaSmart ? task[TfFeatures] : task[TfCommand],
                    task[TfLbaLow]});
  }
  return sent;
}

struct TestRun {
  std::string out, errors;
  int status = -1;
};

TestRun RunTest(const std::vector<std::string>& arguments) {
  TestRun run;
  run.errors = CaptureErrors([&] { run.out = RunToolCapture(arguments, "", &run.status); });
  return run;
}

TEST(SelfTestRun, CommandLinesWithoutADriveOrWithOtherOptionsAreRefused) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--test"}, "Error: --test takes short, long or abort, not \"\"\n"},
      {{"--test=quick", "0"}, "Error: --test takes short, long or abort, not \"quick\"\n"},
      {{"--test", "0"}, "Error: --test takes short, long or abort, not \"0\"\n"},
      {{"--test", "short"}, "Error: --test needs a drive\n"},
      {{"--test", "long", "ny"}, "Error: --test needs a drive\n"},
      {{"--test=short", "0f"}, "Error: --test needs a drive, not the dump files\n"},
      {{"--test", "short", "0", "--details"}, "Error: --test runs alone: no --details or --json\n"},
      {{"--json", "--test=abort", "0"}, "Error: --test runs alone: no --details or --json\n"},
      {{"--wait", "0"}, "Error: --wait goes with --test\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    WorkingFolder folder;
    AddSampleDrive(0);
    TestRun run = RunTest(c.arguments);
    EXPECT_TRUE(Contains(run.out, c.error)) << run.out;
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(SimRequests().empty());
  }
}

TEST(SelfTestRun, EachTypeSendsItsOffLineSubcommandAndNothingElse) {
  struct Case {
    std::vector<std::string> arguments;
    int subcommand;
    const char* said;
  } cases[] = {
      // The sample's SMART data: 2 minutes short, 54 minutes extended.
      {{"--test", "short", "0"}, 0x01, "The short self-test started: the drive says it takes 2 minutes.\n"},
      {{"--test=long", "0y"}, 0x02,
       "The extended self-test started: the drive says it takes 54 minutes.\n"},
      {{"0", "--test", "abort"}, 0x7F, "The running self-test was aborted.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subcommand);
    WorkingFolder folder;
    AddSampleDrive(0);
    TestRun run = RunTest(c.arguments);
    EXPECT_EQ(CommandsSent(), (std::vector<std::pair<int, int>>{
                                  {SmartEnableOperations, 0}, {SmartReadData, 0},
                                  {SmartExecuteOffline, c.subcommand}}));
    EXPECT_TRUE(Contains(run.out, "Drive: 0(ATA)\n" + std::string(c.said))) << run.out;
    EXPECT_EQ(run.status, 0);
    // No stage, no dump file, no report, no prompt.
    EXPECT_FALSE(Contains(run.out, "Model:"));
    EXPECT_FALSE(Contains(run.out, "Press any key"));
    EXPECT_FALSE(FileExists("id.bin") || FileExists("smart.bin") || FileExists("drevix.txt"));
  }
}

TEST(SelfTestRun, ExtendedMinutesBeyondAByteComeFromTheWord) {
  WorkingFolder folder;
  SimDrive& drive = AddSampleDrive(0);
  drive.smart[373] = 0xFF;
  drive.smart[375] = 0x2C;  // 012Ch = 300 minutes
  drive.smart[376] = 0x01;
  TestRun run = RunTest({"--test", "long", "0"});
  EXPECT_TRUE(Contains(run.out, "the drive says it takes 300 minutes.\n")) << run.out;
}

TEST(SelfTestRun, ARefusedTestIsTheDrivesAnswerAndStatusOne) {
  WorkingFolder folder;
  SimDrive& drive = AddSampleDrive(0);
  drive.executeAnswer = {0, 0x51, 0x04, false};
  TestRun run = RunTest({"--test", "short", "0"});
  EXPECT_TRUE(Contains(run.out,
                       "The drive refused the short self-test: it aborted the command "
                       "(status 51h).\n"))
      << run.out;
  EXPECT_FALSE(Contains(run.out, "started"));
  EXPECT_EQ(run.status, 1);

  ResetTool();
  AddSampleDrive(0).executeAnswer.failWith = 0x1F;
  run = RunTest({"--test", "short", "0"});
  EXPECT_TRUE(Contains(run.out, "IOCtl: SelfTest failed 0x1f!\n")) << run.out;
  EXPECT_EQ(run.status, 1);
}

// An NVMe drive that runs self-tests (Identify Controller's OACS bit 4),
// its extended test taking 10 minutes (EDSTT).
SimDrive& NvmeTestingDrive() {
  SimDrive& drive = SimAddDrive(0);
  drive.busType = BusTypeNvme;
  drive.nvmeController[256] = 0x10;
  drive.nvmeController[316] = 10;
  return drive;
}

TEST(SelfTestRun, AnNvmeDriveGetsItsDeviceSelfTest) {
  struct Case {
    std::vector<std::string> arguments;
    unsigned code;
    const char* said;
  } cases[] = {
      {{"--test", "short", "0"}, 0x1,
       "The short self-test started: the drive says it takes up to 2 minutes.\n"},
      {{"--test=long", "0"}, 0x2,
       "The extended self-test started: the drive says it takes 10 minutes.\n"},
      {{"--test", "abort", "0"}, 0xF, "The running self-test was aborted.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    WorkingFolder folder;
    NvmeTestingDrive();
    TestRun run = RunTest(c.arguments);
    EXPECT_TRUE(Contains(run.out, "Drive: 0(NVMe)\n" + std::string(c.said))) << run.out;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(SimAddDrive(0).nvmeSelfTests, std::vector<unsigned>{c.code});
    EXPECT_FALSE(FileExists("id.bin") || FileExists("drevix.txt"));
  }
}

TEST(SelfTestRun, AnNvmeRefusalIsSaidInWords) {
  struct Case {
    const char* name;
    std::function<void(SimDrive&)> setUp;
    std::string out, errors;
    size_t sent;
  } cases[] = {
      {"no self-tests", [](SimDrive& d) { d.nvmeController[256] = 0; },
       "The drive runs no self-tests: its Identify Controller says so (OACS bit 4).\n", "", 0},
      {"invalid opcode", [](SimDrive& d) { d.nvmeSelfTestStatus = 0x4001; },
       "The drive refused the short self-test: invalid command opcode (NVMe status 001h).\n", "",
       1},
      {"a test already running", [](SimDrive& d) { d.nvmeSelfTestStatus = 0x11D; },
       "The drive refused the short self-test: a device self-test is in progress (NVMe status "
       "11Dh).\n",
       "", 1},
      {"a system without the request",
       [](SimDrive& d) { d.selfTestFailWith = ERROR_NOT_SUPPORTED; }, "",
       "Self-tests of NVMe drives are not supported on this system.\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder folder;
    c.setUp(NvmeTestingDrive());
    TestRun run = RunTest({"--test", "short", "0"});
    EXPECT_TRUE(Contains(run.out, c.out)) << run.out;
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_FALSE(Contains(run.out, "started"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(SimAddDrive(0).nvmeSelfTests.size(), c.sent);
  }
}

}  // namespace

#include "simdrives/simulated_console.h"

namespace {

// A self-test log whose newest (only) test is a short one with this status.
std::vector<UCHAR> LogOfOneTest(unsigned status, unsigned hours) {
  std::vector<UCHAR> log(512, 0);
  log[0] = 1;
  log[2] = 0x01;
  log[3] = static_cast<UCHAR>(status);
  log[4] = static_cast<UCHAR>(hours);
  log[7] = 0x34;  // LBA 1234h of a failure
  log[8] = 0x12;
  log[508] = 1;
  unsigned sum = 0;
  for (int i = 0; i < 511; i++) sum += log[i];
  log[511] = static_cast<UCHAR>(-sum & 0xFF);
  return log;
}

// The sample drive running a short test: status F9h down to F0h, then the
// final status; its log holds the test with that status.
SimDrive& RunningDrive(UCHAR final) {
  SimDrive& drive = AddSampleDrive(0);
  for (UCHAR status = 0xF9; status >= 0xF0; status--) drive.selfTestProgress.push_back(status);
  drive.selfTestProgress.push_back(final);
  drive.smartLogs[0x06] = LogOfOneTest(final, 7);
  return drive;
}

int SmartDataReads() {
  int reads = 0;
  for (const auto& command : CommandsSent()) reads += command.first == SmartReadData;
  return reads;
}

TEST(SelfTestWait, OnAPipeALinePerTenthThenTheLogEntryAndTheVerdict) {
  WorkingFolder folder;
  RunningDrive(0x00);
  TestRun run = RunTest({"--test", "short", "--wait", "0"});
  std::string lines;
  for (int done = 10; done <= 100; done += 10)
    lines += "Self-test: " + std::to_string(done) + " % done\n";
  EXPECT_EQ(run.errors, lines);
  EXPECT_TRUE(Contains(run.out,
                       "The short self-test started: the drive says it takes 2 minutes.\n"
                       "Self-test log        : newest first\n"
                       " Num Type               Status                         Left  Hours First failing LBA\n"
                       "   1 Short offline      Completed without error         0 %      7 -\n"
                       "Health: PASSED\n"))
      << run.out;
  EXPECT_EQ(run.status, 0);
  // One look before the test, eleven after it, each five seconds after the
  // one before, waited a second at a time.
  EXPECT_EQ(SmartDataReads(), 12);
  EXPECT_EQ(SimSleeps(), std::vector<DWORD>(55, 1000));
  EXPECT_FALSE(SimCtrlHandlerSet());
}

TEST(SelfTestWait, EachFailingResultWarnsAndAnAbortedTestDoesNot) {
  struct Case {
    UCHAR final;
    const char* words;
    int status;
  } cases[] = {
      {0x72, "Completed: read failure        20 %      7 4660\n", 4},
      {0x50, "Completed: electrical failure   0 %      7 4660\n", 4},
      {0x60, "Completed: servo/seek failure   0 %      7 4660\n", 4},
      {0x80, "Completed: handling damage??    0 %      7 4660\n", 4},
      {0x40, "Completed: unknown failure      0 %      7 4660\n", 4},
      {0x30, "Fatal or unknown error          0 %      7 4660\n", 4},
      {0x10, "Aborted by host                 0 %      7 -\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    WorkingFolder folder;
    RunningDrive(c.final);
    TestRun run = RunTest({"--test=short", "--wait", "0"});
    EXPECT_TRUE(Contains(run.out, c.words)) << run.out;
    EXPECT_TRUE(Contains(run.out, c.status == 4 ? "Health: WARNING\n  warning: self-test 1"
                                                : "Health: PASSED\n"))
        << run.out;
    EXPECT_EQ(run.status, c.status);
  }
}

TEST(SelfTestWait, CtrlCAbortsTheTestOnTheDriveBeforeTheRunEnds) {
  WorkingFolder folder;
  RunningDrive(0x00);
  SimOnSleep([](size_t waits) {
    if (waits == 12) SimPressCtrlC();
  });
  TestRun run = RunTest({"--test", "long", "--wait", "0"});
  const std::vector<std::pair<int, int>> sent = CommandsSent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), std::make_pair(static_cast<int>(SmartExecuteOffline), 0x7F));
  EXPECT_EQ(SmartDataReads(), 3);  // before, and after the first two waits
  EXPECT_TRUE(Contains(run.out, "Interrupted: the self-test was aborted on the drive.\n"))
      << run.out;
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(SimCtrlHandlerSet());
}

TEST(SelfTestWait, OnAConsoleABarRedrawnInPlace) {
  WorkingFolder folder;
  RunningDrive(0x00);
  SimSetErrorsOnConsole();
  TestRun run = RunTest({"--test", "short", "--wait", "0"});
  const std::string first = "\rSelf-test [##..................]  10 %";
  const std::string last = "\rSelf-test [####################] 100 %\n";
  EXPECT_EQ(run.errors.substr(0, first.size()), first);
  EXPECT_TRUE(Contains(run.errors, "\rSelf-test [##########..........]  50 %"));
  ASSERT_GE(run.errors.size(), last.size());
  EXPECT_EQ(run.errors.substr(run.errors.size() - last.size()), last);
  EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1);  // one line, redrawn
  EXPECT_EQ(run.status, 0);
}

}  // namespace

namespace {

// A test that never ends is followed for twice the drive's minutes and ten
// more (the sample: 2 minutes, so 14 minutes: 168 looks), then left to it.
TEST(SelfTestWait, ATestThatNeverEndsIsLeftToTheDrive) {
  WorkingFolder folder;
  SimDrive& drive = AddSampleDrive(0);
  drive.selfTestProgress = {0xF5};
  TestRun run = RunTest({"--test", "short", "--wait", "0"});
  EXPECT_TRUE(Contains(run.out, "The self-test still runs after twice the time the drive gave"))
      << run.out;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(SimSleeps().size(), 168u * 5);
  EXPECT_EQ(SmartDataReads(), 1 + 168);
}

}  // namespace

namespace {

// The NVMe test followed through the self-test log: 10, 35, 60 and 95 %
// done, then no test running and the result logged.
TEST(SelfTestWait, AnNvmeTestIsFollowedThroughItsLog) {
  WorkingFolder folder;
  SimDrive& drive = NvmeTestingDrive();
  drive.nvmeSelfTestProgress = {10, 35, 60, 95};
  for (int i = 0; i < 20; i++) drive.nvmeSelfTestLog[4 + 28 * i] = 0x0F;
  drive.nvmeSelfTestLog[4] = 0x10;  // short, no error
  drive.nvmeSelfTestLog[8] = 42;    // power-on hours
  TestRun run = RunTest({"--test", "short", "--wait", "0"});
  EXPECT_EQ(run.errors, "Self-test: 10 % done\nSelf-test: 30 % done\nSelf-test: 60 % done\n"
                        "Self-test: 90 % done\n");
  EXPECT_TRUE(Contains(run.out, "   1 Short           Completed without error                 42 -\n"
                                "Health: PASSED\n"))
      << run.out;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(SimSleeps().size(), 5u * 5);

  ResetTool();
  NvmeTestingDrive().nvmeSelfTestProgress = {10, 20, 30};
  SimOnSleep([](size_t waits) {
    if (waits == 7) SimPressCtrlC();
  });
  run = RunTest({"--test", "long", "--wait", "0"});
  EXPECT_EQ(SimAddDrive(0).nvmeSelfTests, (std::vector<unsigned>{0x2, 0xF}));
  EXPECT_TRUE(Contains(run.out, "Interrupted: the self-test was aborted on the drive.\n"));
  EXPECT_EQ(run.status, 1);
}

}  // namespace
