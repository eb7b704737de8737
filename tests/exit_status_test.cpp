// What a run tells a batch file or script: the exit status after each kind
// of failure message, after a clean run and after a bad drive number, and the
// help and version arguments that end before any drive is touched.
#include <stdlib.h>
#include <string.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "simdrives/simulated_console.h"
#include "frontend/run_tool.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

const std::string kBanner = "Drevix v0.6a by Halvorsk\n";

std::string Sample(const char* name) { return SampleBlock(name); }

TEST(ExitStatus, OneForEveryFailureMessageZeroWithoutTwoForABadDriveNumber) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> arguments;
    std::string typed;
    const char* message;  // the line the run must print, "" for none
    int status;
  } cases[] = {
      {"file mode over the sample", [] { PutSampleDumps(); }, {"fy"}, "", "", 0},
      {"drive mode on a good drive", [] { AddSampleDrive(0); }, {"0y"}, "", "Identify - ok!", 0},
      {"typed drive, good", [] { AddSampleDrive(0); }, {}, "0y\n", "Smart - ok!", 0},
      {"typed drive out of range", [] { AddSampleDrive(0); }, {}, "100\n", "Error: bad drive number", 2},
      {"typed negative drive", [] {}, {}, "-1\n", "Error: bad drive number", 2},
      {"dump files missing", [] {}, {"fy"}, "", "Open ID file Error", 1},
      {"id.bin short",
       [] {
         PutSampleDumps();
         WriteWholeFile("id.bin", Sample("id.bin").substr(0, 10));
       },
       {"fy"}, "", "Read ID file Error", 1},
      {"smart.bin missing",
       [] { WriteWholeFile("id.bin", Sample("id.bin")); }, {"fy"}, "", "Open Smart file Error", 1},
      {"request fails", [] { AddSampleDrive(0).identifyAnswer.failWith = 0x1F; }, {"0y"}, "",
       "IOCtl: Identify failed 0x1f!", 1},
      {"drive sets ERR", [] { AddSampleDrive(0).smartAnswer.status = 0x51; }, {"0y"}, "",
       "ATA: GetSmart failed! Error: 0x51", 1},
      {"no data arrives", [] { AddSampleDrive(0).smartAnswer.sendsData = false; }, {"0y"}, "",
       "IOCtl: GetSmart failed 0x45d!", 1},
      {"SMART checksum", [] { AddSampleDrive(0).smart[511] ^= 1; }, {"0y"}, "",
       "Smart data checksum error!", 1},
      {"IDENTIFY checksum",
       [] {
         SimDrive& drive = AddSampleDrive(0);
         drive.identify[510] = 0xA5;
         drive.identify[511] = 0x01;
       },
       {"0y"}, "", "Identify data checksum error!", 1},
      {"id.bin cannot be created",
       [] {
         AddSampleDrive(0);
         MakeFolder("id.bin");
       },
       {"0y"}, "", "Identify: Create File Error", 1},
      {"report cannot be opened",
       [] {
         PutSampleDumps();
         MakeFolder("drevix.txt");
       },
       {"fy"}, "", "Create log file error", 1},
      {"shell answers 32",
       [] {
         PutSampleDumps();
         SimSetConsoleInput({{SimKeyEvent(true, ' ', 0x20, 0x39)}});
         SimSetShellResult(32);
       },
       {"f"}, "", "Open report report file error: 32", 1},
      {"shell answers 33",
       [] {
         PutSampleDumps();
         SimSetConsoleInput({{SimKeyEvent(true, ' ', 0x20, 0x39)}});
         SimSetShellResult(33);
       },
       {"f"}, "", "Press any key", 0},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    c.arrange();
    int status = -1;
    std::string out = RunToolCapture(c.arguments, c.typed, &status);
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << "\n" << out;
    EXPECT_EQ(status, c.status) << c.name << "\n" << out;
  }
}

// The detailed view's verdict in the status: 3 FAILING, 4 WARNING, 0
// PASSED, and a failure message (1) before a warning, not before FAILING.
// Without --details there is no verdict to give.
TEST(ExitStatus, TheVerdictOfTheDetailedView) {
  auto exceeded = [](SimDrive& drive) {
    drive.returnStatusLbaMid = 0xF4;
    drive.returnStatusLbaHigh = 0x2C;
  };
  auto noThresholds = [](SimDrive& drive) { drive.thresholdsAnswer.failWith = 0x1F; };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> arguments;
    const char* shown;
    int status;
  } cases[] = {
      {"PASSED", [] { AddDetailDrive(0); }, {"0y", "--details"}, "Health: PASSED\n", 0},
      {"WARNING", [] { FailLastSelfTest(AddDetailDrive(0)); }, {"0y", "--details"},
       "Health: WARNING\n", 4},
      {"WARNING, no view", [] { FailLastSelfTest(AddDetailDrive(0)); }, {"0y"}, "Smart - ok!", 0},
      {"WARNING and a failure",
       [&] {
         SimDrive& drive = AddDetailDrive(0);
         FailLastSelfTest(drive);
         noThresholds(drive);
       },
       {"0y", "--details"}, "Health: WARNING\n", 1},
      {"FAILING", [&] { exceeded(AddDetailDrive(0)); }, {"0y", "--details"}, "Health: FAILING\n", 3},
      {"FAILING and a failure",
       [&] {
         SimDrive& drive = AddDetailDrive(0);
         exceeded(drive);
         noThresholds(drive);
       },
       {"0y", "--details"}, "Health: FAILING\n", 3},
      {"WARNING in file mode",
       [] {
         SimDrive& drive = AddDetailDrive(0);
         FailLastSelfTest(drive);
         WriteWholeFile("id.bin", std::string(reinterpret_cast<char*>(drive.identify), 512));
         WriteWholeFile("smart.bin", std::string(reinterpret_cast<char*>(drive.smart), 512));
       },
       {"fy", "--details"}, "Health: WARNING\n", 4},
      {"WARNING, --json", [] { FailLastSelfTest(AddDetailDrive(0)); }, {"0", "--json"},
       "\"exit_status\": 4", 4},
      {"NVMe PASSED", [] { AddNvmeSampleDrive(0); }, {"0y", "--details"}, "Health: PASSED\n", 0},
      {"NVMe WARNING", [] { AddNvmeSampleDrive(0, 100); }, {"0y", "--details"}, "Health: WARNING\n", 4},
      {"NVMe WARNING, --json", [] { AddNvmeSampleDrive(0, 255); }, {"--json", "0"},
       "\"exit_status\": 4", 4},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    c.arrange();
    int status = -1;
    std::string out = RunToolCapture(c.arguments, "", &status);
    EXPECT_NE(out.find(c.shown), std::string::npos) << c.name << "\n" << out;
    EXPECT_EQ(status, c.status) << c.name << "\n" << out;
  }
}

// The order of the statuses when several drives are read, worst first.
TEST(ExitStatus, TheWorseOfTwo) {
  const int worstFirst[] = {3, 1, 4, 0};
  for (int worse = 0; worse < 4; worse++)
    for (int better = worse; better < 4; better++) {
      EXPECT_EQ(WorseExitStatus(worstFirst[worse], worstFirst[better]), worstFirst[worse]);
      EXPECT_EQ(WorseExitStatus(worstFirst[better], worstFirst[worse]), worstFirst[worse]);
    }
}

TEST(ExitStatus, AFailedRunDoesNotCarryIntoTheNext) {
  WorkingFolder folder;
  int status = -1;
  RunToolCapture({"fy"}, "", &status);
  EXPECT_EQ(status, 1);
  PutSampleDumps();
  RunToolCapture({"fy"}, "", &status);
  EXPECT_EQ(status, 0);
}

// Everything a help argument prints after the banner, byte for byte.
const std::string kUsage =
    "\n"
    "Usage: drevix [NUMBER][F][N][Y]\n"
    "       drevix PATH [LETTERS]\n"
    "  NUMBER  the physical drive to read; without an argument the drives are\n"
    "          listed and the number is typed at the prompt\n"
    "  F       read id.bin and smart.bin of an earlier run instead of the drive\n"
    "  N       put the serial number into the report\n"
    "  Y       end without the closing prompt\n"
    "Letters go in any order and case, after the number or alone (\"1ny\").\n"
    "PATH is a whole disk by its path or name: \\\\.\\PhysicalDriveN or\n"
    "PhysicalDriveN on Windows; /dev/sdX, /dev/nvmeXnY, a link to one, or the\n"
    "bare name (sdb, nvme0n1) on Linux; its letters come as a second argument\n"
    "(\"/dev/sdb ny\").\n"
    "Options, anywhere on the line:\n"
    "  --details  attribute names, worst values, thresholds, temperature, hours\n"
    "             and a health verdict (ATA drives are also sent READ ATTRIBUTE\n"
    "             THRESHOLDS and RETURN STATUS; thresh.bin is written too)\n"
    "  --json     one JSON document on standard output and nothing else (no\n"
    "             dump files, no report, no prompt), read as with --details;\n"
    "             without a drive argument every listed drive, with N the\n"
    "             serial numbers\n"
    "  --drivedb FILE  the drive database (smartmontools' drivedb.h) naming the\n"
    "             attributes and their units, with --details or --json; without\n"
    "             it the installed one is read, where there is one\n"
    "  --no-drivedb  no drive database: the common attribute names\n"
    "  --test T   start the drive's own self-test, T short or long, or abort\n"
    "             the running one (T abort); nothing else is read or written\n"
    "  --wait     with --test: follow the test to its end, then show its result\n"
    "  --help     this text\n"
    "  --version  the banner alone\n"
    "Written in the current folder: id.bin and smart.bin (the drive's IDENTIFY\n"
    "and SMART blocks) and drevix.txt (the report, appended to).\n"
    "Reading a drive needs administrator rights.\n"
    "Exit status: 0 no failure, 1 a failure was reported, 2 bad drive number\n"
    "or command line, 3 the health verdict is FAILING, 4 it is WARNING (with\n"
    "--details or --json; for every drive the worst of them: 3, 1, 4, 0).\n";

TEST(Help, PrintsTheUsageWithoutTouchingADrive) {
  for (const char* argument : {"/?", "-?", "-h", "/h", "--help"}) {
    WorkingFolder folder;
    AddSampleDrive(0);
    int status = -1;
    std::string out = RunToolCapture({argument}, "0y\n", &status);
    EXPECT_EQ(out, kBanner + kUsage) << argument;
    EXPECT_EQ(out.find("Press any key"), std::string::npos) << argument;
    EXPECT_EQ(status, 0) << argument;
    EXPECT_TRUE(SimOpens().empty()) << argument;
    EXPECT_FALSE(FileExists("drevix.txt")) << argument;
    EXPECT_FALSE(FileExists("id.bin")) << argument;
  }
}

TEST(Help, VersionPrintsTheBannerAlone) {
  WorkingFolder folder;
  AddSampleDrive(0);
  int status = -1;
  EXPECT_EQ(RunToolCapture({"--version"}, "", &status), kBanner);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(SimOpens().empty());
  EXPECT_FALSE(FileExists("drevix.txt"));
}

// Only the exact arguments ask for help; anything else that is no option
// (no "--", nor one "-" before a letter) is read as a drive number and
// option letters, as always, or on Linux, holding a "/", as a path.
TEST(Help, OtherArgumentsAreReadAsBefore) {
  struct Case {
    const char* argument;
    const char* driveLine;
  } cases[] = {
      {"-?y", "Drive: 0(ATA)\n"},    {"h", "Drive: 0(ATA)\n"},
      {" -h", "Drive: 0(ATA)\n"},    {"?", "Drive: 0(ATA)\n"},
#ifdef _WIN32
      {"/?y", "Drive: 0(ATA)\n"},    {"/H", "Drive: 0(ATA)\n"},
#else
      {"/?y", "Error: /?y is not a drive\n"}, {"/H", "Error: /H is not a drive\n"},
#endif
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    std::string out = RunToolCapture({c.argument, "y"});
    EXPECT_EQ(out.find("Usage"), std::string::npos) << c.argument;
    EXPECT_NE(out.find(c.driveLine), std::string::npos) << c.argument << "\n" << out;
  }
}

#ifndef _WIN32
// A dump file that cannot be created (a link to /dev/full, refused as a
// link) is a failure of its stage: the message, status 1, and the other
// stage still saves its block.
TEST(ExitStatus, OneWhenADumpFileCannotBeWritten) {
  struct Case {
    const char* dump;
    const char* message;
    const char* otherStage;
  } cases[] = {
      {"id.bin", "Identify: Create File Error\n", "Smart - ok!\n"},
      {"smart.bin", "Smart: Create File Error\n", "Identify - ok!\n"},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    AddSampleDrive(0);
    if (symlink("/dev/full", c.dump) != 0) abort();
    int status = -1;
    std::string out = RunToolCapture({"0y"}, "", &status);
    EXPECT_NE(out.find(c.message), std::string::npos) << c.dump << "\n" << out;
    EXPECT_NE(out.find(c.otherStage), std::string::npos) << c.dump << "\n" << out;
    EXPECT_EQ(status, 1) << c.dump << "\n" << out;
  }
}

// The program itself hands the status to the system.
TEST(ExitStatus, TheProgramEndsWithIt) {
  struct Case {
    const char* command;
    bool sample;
    int status;
  } cases[] = {
      {"fy", true, 0}, {"fy", false, 1}, {"--help", false, 0}, {"--version", false, 0},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    if (c.sample) PutSampleDumps();
    std::string line = std::string(DREVIX_PROGRAM) + " " + c.command + " </dev/null >/dev/null";
    int status = system(line.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << c.command;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.command;
  }
  WorkingFolder folder;
  int status = system(("echo 100 | " + std::string(DREVIX_PROGRAM) + " >/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// A JSON document that does not reach its reader whole is a failure: a full
// disk, a closed standard output; said on standard error.
TEST(ExitStatus, OneWhenTheJsonDocumentCannotBeWritten) {
  struct Case {
    const char* output;  // the shell's redirection of standard output
    int status;
  } cases[] = {{">document.json", 0}, {">/dev/full", 1}, {">&-", 1}};
  for (const Case& c : cases) {
    WorkingFolder folder;
    PutSampleDumps();
    std::string line = std::string(DREVIX_PROGRAM) + " --json f </dev/null 2>errors.txt " + c.output;
    int status = system(line.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << c.output;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.output;
    const std::string errors = ReadWholeFile("errors.txt");
    EXPECT_EQ(errors.find("The JSON document could not be written whole: ") == 0, c.status == 1)
        << c.output << ": " << errors;
  }
}
#endif

}  // namespace
