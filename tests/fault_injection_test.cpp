// Failing files and odd input: a report that cannot be opened or written, dump
// files that cannot be created or written or read, two runs appending to one
// report, the closing prompt with no console and a typed line cut short.
// Each case checks the exact console text and that nothing already written
// is lost. The faults are made with POSIX calls (fork, setuid, mount), so the
// Windows test program leaves this file out.
#ifndef _WIN32

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

const std::string kBanner = "Drevix v0.6a by Halvorsk\n";
const std::string kDrive0 = "Drive: 0(ATA)\n";
const std::string kCreateLogError = "Create log file error\n";
const std::string kSampleIdentify =
    "Model: DRVX SATA DISK                          \n"
    "Fw   : S1.0    \n"
    "Size : 1024 MB\n";
const std::string kSmartHeader = "\nSmart:\n id val            raw\n";
const std::string kSampleTable = kSmartHeader +
                                 "001 100              0\n"
                                 "003 100             16\n"
                                 "004 100            100\n"
                                 "005 100              0\n"
                                 "009 100              1\n"
                                 "012 100              0\n"
                                 "190  69      522125343\n";
const std::string kClosingPrompt =
    "\nPress any key to exit or Space to open full text report\n";
// The report block of a file-mode or drive-mode run of drive 0 on the sample.
const std::string kSampleReport = Crlf("v0.6a\n" + kDrive0 + kSampleIdentify + kSampleTable);

const uid_t kNobody = 65534;

// Runs action in a child process as the user nobody, so that read-only and
// unreadable files hold even when the tests run as root (as CI does), and
// returns what the action returned. Not being root, the child keeps the
// current user, for whom the permissions hold anyway. *dropped is false when
// root could not give up its rights (no CAP_SETUID).
std::string Unprivileged(const std::function<std::string()>& action, bool* dropped) {
  int channel[2];
  if (pipe(channel) != 0) abort();
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    bool ok = geteuid() != 0 ||
              (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0);
    std::string text = std::string(ok ? "1" : "0") + (ok ? action() : "");
    for (size_t at = 0; at < text.size();) {
      ssize_t n = write(channel[1], text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(channel[1]);
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(channel[0], chunk, sizeof chunk)) > 0) text.append(chunk, n);
  close(channel[0]);
  waitpid(child, nullptr, 0);
  *dropped = !text.empty() && text[0] == '1';
  return text.empty() ? "" : text.substr(1);
}

#define RUN_UNPRIVILEGED(text, action)                                       \
  bool dropped_ = false;                                                     \
  std::string text = Unprivileged(action, &dropped_);                        \
  if (!dropped_) GTEST_SKIP() << "cannot switch to the user nobody, so a "   \
                                 "read-only file does not fail for root here"

// The full disk is a 64 KiB tmpfs of our own, filled up once the earlier
// files are in place. (A link to /dev/full, where every write fails, is no
// full disk: the report and the dump files are never opened through a link.)
class FullDisk {
 public:
  // Makes the disk below the current folder and works in it until destroyed.
  explicit FullDisk(const std::map<std::string, std::string>& earlier) {
    mkdir("disk", 0777);
    if (geteuid() != 0 || mount("tmpfs", "disk", "tmpfs", 0, "size=64k") != 0) return;
    mounted_ = true;
    if (chdir("disk") != 0) abort();
    ready_ = true;
    for (const auto& file : earlier) WriteWholeFile(file.first, file.second);
    FILE* filler = fopen("filler", "wb");
    std::string page(4096, 'x');
    while (fwrite(page.data(), 1, page.size(), filler) == page.size() && fflush(filler) == 0) {
    }
    fclose(filler);
  }
  ~FullDisk() {
    if (ready_ && chdir("..") != 0) abort();
    if (mounted_) umount2("disk", MNT_DETACH);
  }
  // False when a tmpfs could not be mounted here (not root, or no right to).
  bool ready() const { return ready_; }

 private:
  bool mounted_ = false;
  bool ready_ = false;
};

// Earlier runs' report blocks, cut to end 7 bytes short of a 4 KiB page so
// that a full disk takes the first few bytes of the next block and no more.
std::string EarlierReport() {
  std::string report;
  while (report.size() < 8192) report += Crlf("v0.6a\nDrive: 1(ATA)\n" + kSampleIdentify);
  report.resize(8192 - 7 - 2);
  return report + "\r\n";
}

// True when report is earlier followed by the start (possibly empty) of
// appended: what the run wrote before the disk filled up, cut nowhere else.
::testing::AssertionResult KeptThenPrefix(const std::string& report, const std::string& earlier,
                                          const std::string& appended) {
  if (report.compare(0, earlier.size(), earlier) != 0 || report.size() < earlier.size())
    return ::testing::AssertionFailure() << "earlier report changed";
  std::string rest = report.substr(earlier.size());
  if (appended.compare(0, rest.size(), rest) != 0 || rest.size() > appended.size())
    return ::testing::AssertionFailure() << "appended bytes are not the run's report: " << rest;
  return ::testing::AssertionSuccess();
}

// ---- The report "drevix.txt" ----

TEST(ReportFaults, ReportThatCannotBeOpenedLeavesTheConsoleCompleteAndTheReportUntouched) {
  const std::string earlier = Crlf("v0.6a\nDrive: 2(ATA)\n");
  const std::string expected = kBanner + kDrive0 + kCreateLogError + kSampleIdentify + kSampleTable;
  {
    SCOPED_TRACE("drevix.txt is read-only");
    WorkingFolder folder;
    PutSampleDumps();
    WriteWholeFile("drevix.txt", earlier);
    chmod("drevix.txt", 0444);
    chmod("id.bin", 0666);
    chmod("smart.bin", 0666);
    chmod(".", 0777);
    RUN_UNPRIVILEGED(console, [] { return RunToolCapture({"Fny"}); });
    EXPECT_EQ(console, expected);
    EXPECT_EQ(ReadWholeFile("drevix.txt"), earlier);
  }
  {
    SCOPED_TRACE("the folder is read-only");
    WorkingFolder folder;
    PutSampleDumps();
    chmod("id.bin", 0666);
    chmod("smart.bin", 0666);
    chmod(".", 0555);
    RUN_UNPRIVILEGED(console, [] { return RunToolCapture({"Fny"}); });
    EXPECT_EQ(console, expected);
    EXPECT_FALSE(FileExists("drevix.txt"));
  }
}

TEST(ReportFaults, FullDiskLosesOnlyTheNewLinesAndNeverTheEarlierRuns) {
  WorkingFolder folder;
  const std::string earlier = EarlierReport();
  // The dump files are written before the disk fills up.
  FullDisk disk({{"drevix.txt", earlier},
                 {"id.bin", SampleBlock("id.bin")},
                 {"smart.bin", SampleBlock("smart.bin")}});
  if (!disk.ready()) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(RunToolCapture({"Fy"}), kBanner + kDrive0 + kSampleIdentify + kSampleTable);
  std::string report = ReadWholeFile("drevix.txt");
  EXPECT_TRUE(KeptThenPrefix(report, earlier, kSampleReport));
  EXPECT_LE(report.size(), earlier.size() + 7);
}

// ---- Dump files in drive mode ----

TEST(DumpFaults, DumpFileThatCannotBeCreatedEndsOnlyItsStage) {
  const std::string identifyOk = "Identify - ok!\n" + kSampleIdentify;
  const std::string smartOk = "Smart - ok!\n" + kSampleTable;
  struct Case {
    const char* folderName;
    std::string console;
    std::string report;
  } cases[] = {
      {"id.bin", "Identify: Create File Error\n" + smartOk, Crlf("v0.6a\n" + kDrive0 + kSampleTable)},
      {"smart.bin", identifyOk + "Smart: Create File Error\n",
       Crlf("v0.6a\n" + kDrive0 + kSampleIdentify)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folderName) + " is a folder");
    WorkingFolder folder;
    AddSampleDrive(0);
    mkdir(c.folderName, 0755);
    EXPECT_EQ(RunToolCapture({"0y"}), kBanner + kDrive0 + c.console);
    EXPECT_EQ(ReadWholeFile("drevix.txt"), c.report);
  }
}

TEST(DumpFaults, ReadOnlyFolderGetsNoDumpAndNoReport) {
  WorkingFolder folder;
  AddSampleDrive(0);
  chmod(".", 0555);
  RUN_UNPRIVILEGED(console, [] { return RunToolCapture({"0y"}); });
  EXPECT_EQ(console, kBanner + kDrive0 + kCreateLogError + "Identify: Create File Error\n" +
                         "Smart: Create File Error\n");
  EXPECT_FALSE(FileExists("id.bin"));
  EXPECT_FALSE(FileExists("smart.bin"));
}

TEST(DumpFaults, DumpThatCannotBeWrittenIsReportedAndStillDecoded) {
  WorkingFolder folder;
  AddSampleDrive(0);
  FullDisk disk({});
  if (!disk.ready()) GTEST_SKIP() << "no tmpfs can be mounted here";
  int status = -1;
  std::string console = RunToolCapture({"0y"}, "", &status);
  EXPECT_EQ(console, kBanner + kDrive0 + "Identify: Write File Error\n" + kSampleIdentify +
                         "Smart: Write File Error\n" + kSampleTable);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console.find("- ok!"), std::string::npos);
  EXPECT_EQ(ReadWholeFile("drevix.txt"), "");
}

// ---- Dump files in file mode ----

TEST(DumpFaults, FileModeReadsWhatTheDumpFilesHold) {
  const std::string identify = SampleBlock("id.bin");
  const std::string smart = SampleBlock("smart.bin");
  const std::string openErrors = "Open ID file Error\nModel: \nFw   : \nSize : 0 MB\n"
                                 "Open Smart file Error\n" + kSmartHeader;
  struct Case {
    const char* name;
    std::function<void()> put;  // makes id.bin and smart.bin
    bool unprivileged;
    std::string console;
  } cases[] = {
      {"empty", [] { WriteWholeFile("id.bin", ""); WriteWholeFile("smart.bin", ""); }, false,
       "Read ID file Error\nModel: \nFw   : \nSize : 0 MB\nRead Smart file Error\n" + kSmartHeader},
      // The first 100 bytes hold the three text fields but not the sector
      // count; the first 100 SMART bytes hold all seven entries.
      {"short", [&] { WriteWholeFile("id.bin", identify.substr(0, 100));
                      WriteWholeFile("smart.bin", smart.substr(0, 100)); }, false,
       "Read ID file Error\nModel: DRVX SATA DISK                          \nFw   : S1.0    \n"
       "Size : 0 MB\nRead Smart file Error\n" + kSampleTable},
      {"longer than 512 bytes", [&] { WriteWholeFile("id.bin", identify + std::string(600, '\xFF'));
                                      WriteWholeFile("smart.bin", smart + "tail"); }, false,
       kSampleIdentify + kSampleTable},
      {"folders", [] { mkdir("id.bin", 0755); mkdir("smart.bin", 0755); }, false, openErrors},
      {"unreadable", [] { PutSampleDumps(); chmod("id.bin", 0); chmod("smart.bin", 0); }, true,
       openErrors},
      // Opened for update, as the tool always has: read-only counts as not openable.
      {"read-only", [] { PutSampleDumps(); chmod("id.bin", 0444); chmod("smart.bin", 0444); }, true,
       openErrors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder folder;
    c.put();
    chmod(".", 0777);
    struct stat before;
    stat("id.bin", &before);
    std::string dumps = ReadWholeFile("id.bin") + ReadWholeFile("smart.bin");
    std::string console;
    if (c.unprivileged) {
      bool dropped = false;
      console = Unprivileged([] { return RunToolCapture({"Fy"}); }, &dropped);
      if (!dropped) {
        std::cout << "cannot switch to the user nobody: case '" << c.name << "' skipped\n";
        continue;
      }
    } else {
      console = RunToolCapture({"Fy"});
    }
    EXPECT_EQ(console, kBanner + kDrive0 + c.console);
    EXPECT_EQ(ReadWholeFile("id.bin") + ReadWholeFile("smart.bin"), dumps) << "file mode wrote a dump";
  }
}

// ---- Two runs at once ----

// Runs argv to its end with standard input and output as given (-1: closed),
// in a session of its own (no controlling terminal, so no console), and
// returns its exit status, or -1 when it had to be killed after `seconds`.
int RunProcess(const std::vector<std::string>& argv, int input, int output, int seconds) {
  pid_t child = fork();
  if (child == 0) {
    setsid();
    if (input >= 0) dup2(input, 0); else close(0);
    if (output >= 0) dup2(output, 1);
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    execv(words[0], words.data());
    _exit(127);
  }
  for (int waited = 0; waited < seconds * 100; waited++) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return status;
    struct timespec tick = {0, 10 * 1000 * 1000};
    nanosleep(&tick, nullptr);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

std::vector<std::string> ReportLines(const std::string& report, bool* wellFormed) {
  std::vector<std::string> lines;
  *wellFormed = true;
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find("\r\n", at);
    if (end == std::string::npos) {
      *wellFormed = false;
      break;
    }
    std::string line = report.substr(at, end - at);
    if (line.find_first_of("\r\n") != std::string::npos) *wellFormed = false;
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

TEST(ConcurrentRuns, TwoProcessesAppendingAtOnceKeepEveryLineWhole) {
  WorkingFolder folder;
  PutSampleDumps();
  const int kRuns = 150;
  // Two loops of the real program, one with the serial-number line, so the
  // two runs' blocks differ.
  std::vector<pid_t> loops;
  for (const char* options : {"Fy", "Fny"}) {
    pid_t loop = fork();
    if (loop == 0) {
      int null = open("/dev/null", O_RDWR);
      for (int i = 0; i < kRuns; i++)
        if (RunProcess({DREVIX_PROGRAM, options}, null, null, 30) != 0) _exit(1);
      _exit(0);
    }
    loops.push_back(loop);
  }
  for (pid_t loop : loops) {
    int status = 0;
    waitpid(loop, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a run failed or hung";
  }

  bool wellFormed = false;
  std::vector<std::string> lines = ReportLines(ReadWholeFile("drevix.txt"), &wellFormed);
  EXPECT_TRUE(wellFormed) << "a line without its CR LF, or a line end inside a line";
  std::map<std::string, int> expected;
  bool dummy;
  for (const std::string& line : ReportLines(kSampleReport, &dummy)) expected[line] += 2 * kRuns;
  expected["S/N  : DRVXSATA0001        "] = kRuns;
  std::map<std::string, int> seen;
  for (const std::string& line : lines) seen[line]++;
  EXPECT_EQ(seen, expected);

  // How often one run's lines stood between another's: the runs did overlap.
  int interleaved = 0;
  for (size_t i = 0; i + 1 < lines.size(); i++)
    if (lines[i] == "Drive: 0(ATA)" && lines[i + 1].compare(0, 7, "Model: ") != 0) interleaved++;
  std::cout << lines.size() << " lines from " << 2 * kRuns << " runs; " << interleaved
            << " headers directly followed by another run's lines\n";
}

// ---- What stands where the report or a dump file goes ----

// Whatever a run finds in place of one of its files, it reads and writes
// nothing through it, leaves it as it was, and says why on standard error; a
// FIFO does not keep it waiting.
enum Planted { LinkToFile, DanglingLink, LinkToDevFull, Fifo, Folder, NullDevice };
struct PlantedKind {
  Planted planted;
  const char* name;
  const char* cause;  // what standard error says of the file, after its name
};
const PlantedKind kPlantedKinds[] = {
    {LinkToFile, "a link to a file elsewhere", " is a symbolic link"},
    {DanglingLink, "a link to a file not yet there", " is a symbolic link"},
    {LinkToDevFull, "a link to /dev/full", " is a symbolic link"},
    {Fifo, "a FIFO", " is not a regular file"},
    {Folder, "a folder", " is not a regular file"},
    {NullDevice, "the device /dev/null", " is not a regular file"},
};
const char kElsewhere[] = "elsewhere/precious.txt";
const char kNotThere[] = "elsewhere/not-there.txt";
const std::string kPrecious = "not the tool's to change\n";

// Plants it as name in the current folder; false when it cannot be made here
// (a device node needs root and a folder that allows devices).
bool Plant(Planted planted, const char* name) {
  mkdir("elsewhere", 0777);
  WriteWholeFile(kElsewhere, kPrecious);
  switch (planted) {
    case LinkToFile: return symlink(kElsewhere, name) == 0;
    case DanglingLink: return symlink(kNotThere, name) == 0;
    case LinkToDevFull: return symlink("/dev/full", name) == 0;
    case Fifo: return mkfifo(name, 0666) == 0;
    case Folder: return mkdir(name, 0777) == 0;
    case NullDevice: return mknod(name, S_IFCHR | 0666, makedev(1, 3)) == 0;
  }
  return false;
}

// Still there as planted, and what a link points to as it was.
::testing::AssertionResult StillAsPlanted(Planted planted, const char* name) {
  struct stat info;
  if (lstat(name, &info) != 0) return ::testing::AssertionFailure() << name << " is gone";
  const bool kept[] = {S_ISLNK(info.st_mode), S_ISLNK(info.st_mode), S_ISLNK(info.st_mode),
                       S_ISFIFO(info.st_mode), S_ISDIR(info.st_mode), S_ISCHR(info.st_mode)};
  if (!kept[planted]) return ::testing::AssertionFailure() << name << " is no longer what was planted";
  if (ReadWholeFile(kElsewhere) != kPrecious)
    return ::testing::AssertionFailure() << "the file a link pointed to was changed";
  if (FileExists(kNotThere)) return ::testing::AssertionFailure() << "a link's target was created";
  return ::testing::AssertionSuccess();
}

const std::string kIdentifyOk = "Identify - ok!\n" + kSampleIdentify;
const std::string kSmartOk = "Smart - ok!\n" + kSampleTable;
const std::string kNoIdentify = "Open ID file Error\nModel: \nFw   : \nSize : 0 MB\n";

// The console after the banner and the drive line, with the file refused.
struct RefusedFile {
  const char* file;
  std::string driveMode;  // "0y" on the simulated drive 0
  std::string fileMode;   // "Fy" over the sample's dump files
};
const RefusedFile kRefusedFiles[] = {
    {"drevix.txt", kCreateLogError + kIdentifyOk + kSmartOk,
     kCreateLogError + kSampleIdentify + kSampleTable},
    {"id.bin", "Identify: Create File Error\n" + kSmartOk, kNoIdentify + kSampleTable},
    {"smart.bin", kIdentifyOk + "Smart: Create File Error\n",
     kSampleIdentify + "Open Smart file Error\n" + kSmartHeader},
};

// The real program, in the current folder, with standard error into
// errors.txt: its console, or "did not end" when it ran longer than a second.
std::string ProgramWithinASecond(const std::string& arguments, std::string* errors, int* status) {
  int null = open("/dev/null", O_RDONLY);
  int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  *status = RunProcess({"/bin/sh", "-c", "exec " DREVIX_PROGRAM " " + arguments + " 2>errors.txt"},
                       null, out, 1);
  close(out);
  close(null);
  *errors = ReadWholeFile("errors.txt");
  std::string console = ReadWholeFile("console.txt");
  remove("console.txt");
  remove("errors.txt");
  return *status == -1 ? "did not end" : console;
}

TEST(PlantedFiles, NothingIsReadOrWrittenThroughALinkAFifoAFolderOrADevice) {
  for (const PlantedKind& kind : kPlantedKinds) {
    for (const RefusedFile& c : kRefusedFiles) {
      SCOPED_TRACE(std::string(c.file) + " is " + kind.name);
      {
        SCOPED_TRACE("drive mode");
        WorkingFolder folder;
        AddSampleDrive(0);
        if (!Plant(kind.planted, c.file)) {
          std::cout << "cannot plant " << kind.name << " here: case skipped\n";
          continue;
        }
        int status = -1;
        std::string console;
        std::string errors = CaptureErrors([&] { console = RunToolCapture({"0y"}, "", &status); });
        EXPECT_EQ(console, kBanner + kDrive0 + c.driveMode);
        EXPECT_EQ(status, 1);
        EXPECT_NE(errors.find(c.file + std::string(kind.cause)), std::string::npos) << errors;
        EXPECT_TRUE(StillAsPlanted(kind.planted, c.file));
        for (const char* dump : {"id.bin", "smart.bin"}) {
          if (strcmp(dump, c.file) != 0) {
            EXPECT_EQ(ReadWholeFile(dump), SampleBlock(dump)) << dump;
          }
        }
      }
      {
        SCOPED_TRACE("file mode");
        WorkingFolder folder;
        PutSampleDumps();
        remove(c.file);
        if (!Plant(kind.planted, c.file)) continue;
        int status = -1;
        std::string errors;
        EXPECT_EQ(ProgramWithinASecond("Fy", &errors, &status), kBanner + kDrive0 + c.fileMode);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(errors.find(c.file + std::string(kind.cause)), std::string::npos) << errors;
        EXPECT_TRUE(StillAsPlanted(kind.planted, c.file));
      }
    }
  }
}

// The thresholds of the detailed view: a thresh.bin that is there but cannot
// be opened is shown as an absent one is, and explained; one that is absent
// is no failure and says nothing.
TEST(PlantedFiles, ThresholdsDumpInPlaceOfWhichSomethingElseStandsIsExplained) {
  std::string absentConsole, absentErrors;
  int absentStatus = -1;
  {
    WorkingFolder folder;
    PutSampleDumps();
    absentConsole = ProgramWithinASecond("Fy --details", &absentErrors, &absentStatus);
    EXPECT_EQ(absentErrors.find("thresh.bin"), std::string::npos) << absentErrors;
    EXPECT_NE(absentConsole.find("Health: "), std::string::npos) << absentConsole;
  }
  for (const PlantedKind& kind : kPlantedKinds) {
    SCOPED_TRACE(std::string("thresh.bin is ") + kind.name);
    {
      WorkingFolder folder;
      PutSampleDumps();
      if (!Plant(kind.planted, "thresh.bin")) continue;
      int status = -1;
      std::string errors;
      EXPECT_EQ(ProgramWithinASecond("Fy --details", &errors, &status), absentConsole);
      EXPECT_EQ(status, absentStatus);
      EXPECT_NE(errors.find(std::string("thresh.bin") + kind.cause), std::string::npos) << errors;
      EXPECT_TRUE(StillAsPlanted(kind.planted, "thresh.bin"));
    }
    {
      WorkingFolder folder;
      memcpy(AddSampleDrive(0).thresholds, SampleBlock("thresh.bin").data(), 512);
      if (!Plant(kind.planted, "thresh.bin")) continue;
      std::string console;
      std::string errors = CaptureErrors([&] { console = RunToolCapture({"0y", "--details"}); });
      EXPECT_NE(console.find("Smart - ok!\nThresholds: Create File Error\n"), std::string::npos)
          << console;
      EXPECT_NE(console.find("Health: "), std::string::npos) << console;
      EXPECT_NE(errors.find(std::string("thresh.bin") + kind.cause), std::string::npos) << errors;
      EXPECT_TRUE(StillAsPlanted(kind.planted, "thresh.bin"));
    }
  }
}

// File mode opens each dump file for update, as it always has, so one this
// user may not write fails to open; standard error says why.
TEST(PlantedFiles, ReadOnlyDumpFileIsExplained) {
  struct Case {
    const char* file;
    mode_t mode;
    const char* arguments;
    const char* console;  // a line the console must hold
  } cases[] = {
      {"id.bin", 0444, "Fy", "Open ID file Error\n"},
      {"smart.bin", 0444, "Fy", "Open Smart file Error\n"},
      {"thresh.bin", 0444, "Fy --details", "Health: "},
      {"thresh.bin", 0, "Fy --details", "Health: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " with mode " + std::to_string(c.mode));
    WorkingFolder folder;
    PutSampleDumps();
    WriteWholeFile("thresh.bin", std::string(512, '\0'));
    chmod(".", 0777);
    for (const char* dump : {"id.bin", "smart.bin", "thresh.bin"}) chmod(dump, 0666);
    chmod(c.file, c.mode);
    const std::string arguments = c.arguments;
    RUN_UNPRIVILEGED(both, [&] {
      std::string errors;
      int status = -1;
      std::string console = ProgramWithinASecond(arguments, &errors, &status);
      return console + '\0' + errors;
    });
    const std::string console = both.substr(0, both.find('\0'));
    const std::string errors = both.substr(both.find('\0') + 1);
    EXPECT_NE(console.find(c.console), std::string::npos) << console;
    EXPECT_NE(errors.find(std::string(c.file) + " cannot be opened: file mode opens dump files "
                                                "for update (reading and writing)"),
              std::string::npos)
        << errors;
  }
}

// ---- The closing prompt and the typed line ----

TEST(ConsoleFaults, ClosingPromptWithoutConsoleEndsTheRun) {
  WorkingFolder folder;
  PutSampleDumps();
  const std::string expected = kBanner + kDrive0 + kSampleIdentify + kSampleTable + kClosingPrompt;
  EXPECT_EQ(RunToolCapture({"F"}), expected);

  // The real program in a session with no terminal: standard input at its
  // end, or not open at all.
  for (bool stdinOpen : {true, false}) {
    SCOPED_TRACE(stdinOpen ? "standard input /dev/null" : "standard input closed");
    int null = open("/dev/null", O_RDONLY);
    int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(RunProcess({DREVIX_PROGRAM, "F"}, stdinOpen ? null : -1, out, 20), 0);
    close(out);
    close(null);
    EXPECT_EQ(ReadWholeFile("console.txt"), expected);
  }
}

TEST(ConsoleFaults, TypedLineCutShortOrTooLong) {
  const std::string prompt = " 0: ATA     SIM DRIVE\nPlease select drive number:";
  const std::string sampleRun = "Identify - ok!\n" + kSampleIdentify + "Smart - ok!\n" + kSampleTable;
  struct Case {
    const char* name;
    std::string typed;
    std::string console;  // after the banner and the prompt
  } cases[] = {
      {"end of input at once", "", kDrive0 + sampleRun + kClosingPrompt},
      {"end of input after a number", "7",
       "Drive: 7(ATA)\nIOCtl: Identify failed 0x2!\nIOCtl: SmartEnable failed 0x2!\n" + kClosingPrompt},
      // Only the first 127 characters are kept: the y beyond them is dropped.
      {"longer than the buffer", "0" + std::string(200, ' ') + "y\n",
       kDrive0 + sampleRun + kClosingPrompt},
      // The line is text up to its first zero byte.
      {"zero byte inside", std::string("0\0y\n", 4), kDrive0 + sampleRun + kClosingPrompt},
      {"digits beyond the buffer", std::string(300, '9') + "\n", "Error: bad drive number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder folder;
    AddSampleDrive(0);
    EXPECT_EQ(RunToolCapture({}, c.typed), kBanner + prompt + c.console);
  }
}

}  // namespace

#endif
