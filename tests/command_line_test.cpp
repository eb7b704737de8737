// The command line around the drive argument: options wherever they stand,
// a second argument of letters, drives named by their path; and what the
// run says on standard error when a drive or a file fails for a known cause.
#include <string.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/run_state.h"
#include "device/drive_access.h"
#include "device/drive_path.h"
#include "frontend/command_line.h"
#include "simdrives/simulated_drives.h"
#ifndef _WIN32
#include "standin/standin_parts.h"
#endif
#include "tests/test_support.h"

namespace {

const std::string kBanner = "Drevix v0.6a by Halvorsk\n";
const char kUsageHead[] = "\nUsage: drevix [NUMBER][F][N][Y]\n";

struct ToolRun {
  std::string out, errors;
  int status = -1;
};

ToolRun RunWith(const std::vector<std::string>& arguments, const std::string& typed = "") {
  ToolRun run;
  run.errors = CaptureErrors([&] { run.out = RunToolCapture(arguments, typed, &run.status); });
  return run;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Drives 0, 1 and 2 by the system's names for them. Each path holds the
// letters F, N or Y, and so do the Linux names: none of them may be read
// for option letters.
#ifdef _WIN32
const char* const kDisk0Path = "\\\\.\\PhysicalDrive0";
const char* const kDisk1Path = "\\\\.\\PhysicalDrive001";
const char* const kDisk1Name = "PhysicalDrive1";
const char* const kDisk2Name = "physicaldrive2";
#else
const char* const kDisk0Path = "disks/sda-fny";
const char* const kDisk1Path = "./disks/../disks/sdf-fny";
const char* const kDisk1Name = "sdf";
const char* const kDisk2Name = "nvme0n1";
#endif

// The system's list of disks for the names above. On Linux: a sysfs tree in
// the working folder with sda, sdf and nvme0n1 (drives 0, 1 and 2), and a
// block device node for each below disks/ ("disks/sda-fny"); the stand-in
// counts its drives in that tree while this lives. Windows names its drives
// by number: there the simulated drives are the list.
class FakeDiskList {
 public:
#ifdef _WIN32
  bool NodesMade() const { return true; }
#else
  FakeDiskList() {
    for (const char* folder : {"sys", "sys/block", "sys/dev", "sys/dev/block", "disks"}) MakeFolder(folder);
    const struct {
      const char* name;
      unsigned major, minor;
    } disks[] = {{"sda", 8, 0}, {"sdf", 8, 80}, {"nvme0n1", 259, 0}};
    for (const auto& disk : disks) {
      const std::string name = disk.name;
      const std::string numbers = std::to_string(disk.major) + ":" + std::to_string(disk.minor);
      MakeFolder("sys/block/" + name);
      EXPECT_EQ(symlink(("../../block/" + name).c_str(), ("sys/dev/block/" + numbers).c_str()), 0);
      // Block device nodes need root (as the drives themselves do).
      nodes_ = mknod(("disks/" + name + "-fny").c_str(), S_IFBLK | 0600,
                     makedev(disk.major, disk.minor)) == 0 && nodes_;
    }
    char* here = getcwd(nullptr, 0);
    root_ = std::string(here) + "/sys";
    free(here);
    DriveSysfsRoot = root_.c_str();
  }
  ~FakeDiskList() { DriveSysfsRoot = "/sys"; }
  bool NodesMade() const { return nodes_; }

 private:
  std::string root_;
  bool nodes_ = true;
#endif
};

// Arguments that run: which drive is read, which letters count.
TEST(Arguments, ChooseDriveAndLetters) {
  struct Case {
    std::vector<std::string> arguments;
    const char* driveLine;
    bool fileMode, serial, closingPrompt;
  } cases[] = {
      // After a drive number only the first argument is looked at, as ever.
      {{"0", "ny"}, "Drive: 0(ATA)\n", false, false, true},
      {{"3n", "y"}, "Drive: 3(ATA)\n", false, true, true},
      {{"2", "f"}, "Drive: 2(ATA)\n", false, false, true},
      {{"0", "nyx"}, "Drive: 0(ATA)\n", false, false, true},
      {{"0", "1"}, "Drive: 0(ATA)\n", false, false, true},
      {{"0", "n", "y"}, "Drive: 0(ATA)\n", false, false, true},
      {{"0", "-h"}, "Drive: 0(ATA)\n", false, false, true},  // help in first place only
      {{"2f", "n"}, "Drive: 0(ATA)\n", true, false, true},
      // The first argument means what it always meant, whatever disks the
      // system lists: words that name none of them are numbers and letters.
      {{"3ny"}, "Drive: 3(ATA)\n", false, true, false},
      {{"abc"}, "Drive: 0(ATA)\n", false, false, true},
      {{"-1"}, "Drive: 4294967295(ATA)\n", false, false, true},
      {{"300"}, "Drive: 300(ATA)\n", false, false, true},
      {{"f"}, "Drive: 0(ATA)\n", true, false, true},
      {{"sdz"}, "Drive: 0(ATA)\n", false, false, true},
      {{"-"}, "Drive: 0(ATA)\n", false, false, true},
      {{"-7y"}, "Drive: 4294967289(ATA)\n", false, false, false},
      {{"PhysicalDriv1"}, "Drive: 0(ATA)\n", false, false, false},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    FakeDiskList disks;
    ToolRun run = RunWith(c.arguments);
    const std::string label = c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
    EXPECT_EQ(run.out.substr(0, kBanner.size() + strlen(c.driveLine)), kBanner + c.driveLine) << label;
    EXPECT_EQ(FileMode, c.fileMode) << label;
    EXPECT_EQ(SerialInReport, c.serial) << label;
    EXPECT_EQ(Contains(run.out, "Press any key"), c.closingPrompt) << label;
  }
}

// Arguments that end the run before any drive is opened, with status 2: the
// banner, the error, and for a misplaced argument the usage text.
TEST(Arguments, ErrorsEndTheRunWithStatusTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
    bool usage;
  } cases[] = {
      {{"--verbose"}, "Error: unknown option --verbose\n", true},
      {{"--yaml", "0"}, "Error: unknown option --yaml\n", true},
      {{"0", "--helpy"}, "Error: unknown option --helpy\n", true},
      {{"--help", "--x"}, "Error: unknown option --x\n", true},  // before any known option
      {{"--"}, "Error: unknown option --\n", true},
      // One dash and a letter is an option too; "-h" alone asks for help.
      {{"-json"}, "Error: unknown option -json\n", true},
      {{"-x", "0"}, "Error: unknown option -x\n", true},
      {{"0", "-json"}, "Error: unknown option -json\n", true},
      {{"-V"}, "Error: unknown option -V\n", true},
      {{"-hy"}, "Error: unknown option -hy\n", true},
      {{"--json", "-y"}, "Error: unknown option -y\n", true},
      // A path that names no whole disk.
#ifdef _WIN32
      {{"C:"}, "Error: C: is not a drive\n", false},
      {{".\\id.bin", "y"}, "Error: .\\id.bin is not a drive\n", false},
      {{"\\\\.\\C:"}, "Error: \\\\.\\C: is not a drive\n", false},
      {{"PhysicalDrive9"}, "Error: PhysicalDrive9 is not a drive\n", false},
      {{"PhysicalDrive1y"}, "Error: PhysicalDrive1y is not a drive\n", false},
#else
      {{"/dev/null"}, "Error: /dev/null is not a drive\n", false},
      {{"/tmp"}, "Error: /tmp is not a drive\n", false},
      {{"./id.bin", "y"}, "Error: ./id.bin is not a drive\n", false},
      {{"disks/"}, "Error: disks/ is not a drive\n", false},
      {{"sys/block/sda"}, "Error: sys/block/sda is not a drive\n", false},
#endif
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    FakeDiskList disks;
    AddSampleDrive(0);
    AddSampleDrive(1);
    WriteWholeFile("id.bin", SampleBlock("id.bin"));
    ToolRun run = RunWith(c.arguments, "0y\n");
    std::string expected = kBanner + c.error;
    EXPECT_EQ(run.out.substr(0, expected.size()), expected) << c.arguments[0];
    EXPECT_EQ(Contains(run.out, kUsageHead), c.usage) << run.out;
    EXPECT_EQ(run.status, 2) << c.arguments[0];
    EXPECT_TRUE(SimOpens().empty()) << c.arguments[0];
    EXPECT_FALSE(FileExists("drevix.txt")) << c.arguments[0];
    EXPECT_EQ(ReadWholeFile("id.bin"), SampleBlock("id.bin")) << c.arguments[0];
    EXPECT_FALSE(Contains(run.out, "Press any key")) << c.arguments[0];
  }
}

// The options add up, in any order and however often they are given: with
// --json and --details the run writes the document of --json alone.
TEST(Arguments, OptionsAddUp) {
  struct Case {
    std::vector<std::string> arguments, alike;
  } cases[] = {
      {{"--json", "--details", "0"}, {"0", "--json"}},
      {{"--details", "0", "--json"}, {"0", "--json"}},
      {{"--details", "--details", "0y"}, {"0y", "--details"}},
  };
  for (const Case& c : cases) {
    std::string expected, got;
    {
      WorkingFolder folder;
      AddDetailDrive(0);
      expected = RunWith(c.alike).out;
    }
    WorkingFolder folder;
    AddDetailDrive(0);
    got = RunWith(c.arguments).out;
    EXPECT_EQ(got, expected) << c.arguments[0] << " " << c.arguments[1];
    EXPECT_TRUE(Contains(expected, "Health: PASSED") || Contains(expected, "\"verdict\"")) << expected;
  }
}

TEST(Arguments, HelpAndVersionStandAnywhere) {
  struct Case {
    std::vector<std::string> arguments;
    bool usage;
  } cases[] = {{{"0", "--help"}, true}, {{"0y", "--version"}, false},
               {{"--version", "--help"}, false}, {{"/?", "0"}, true},
               // The help argument in first place decides over any option.
               {{"/?", "--version"}, true}, {{"-h", "--version"}, true}};
  for (const Case& c : cases) {
    WorkingFolder folder;
    ToolRun run = RunWith(c.arguments);
    EXPECT_EQ(run.out == kBanner, !c.usage) << c.arguments[0];
    EXPECT_EQ(Contains(run.out, kUsageHead), c.usage) << c.arguments[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(SimOpens().empty());
  }
}

TEST(Arguments, LettersArgumentHoldsOptionLettersAlone) {
  for (const char* letters : {"f", "N", "y", "FNY", "yny"}) EXPECT_TRUE(IsLettersArgument(letters)) << letters;
  for (const char* other : {"", "x", "ny1", " y", "y ", "-y"}) EXPECT_FALSE(IsLettersArgument(other)) << other;
}

TEST(DrivePath, WindowsPathGivesItsNumber) {
  struct Case {
    const char* argument;
    int drive;
  } cases[] = {
      {"\\\\.\\PhysicalDrive0", 0},          {"\\\\.\\physicaldrive12", 12},
      {"\\\\.\\PHYSICALDRIVE3", 3},          {"\\\\.\\PhysicalDrive001", 1},
      {"\\\\.\\PhysicalDrive255", 255},      {"\\\\.\\PhysicalDrive", DrivePathNotADrive},
      {"\\\\.\\PhysicalDrive1y", DrivePathNotADrive}, {"\\\\.\\PhysicalDrive-1", DrivePathNotADrive},
      {"\\\\.\\PhysicalDrive1000", DrivePathNotADrive}, {"\\\\.\\PhysicalDrive 1", DrivePathNotADrive},
      {"\\\\.\\C:", DrivePathNone},
      {"1", DrivePathNone},                  {"PhysicalDrive1", 1},
      {"physicaldrive007", 7},               {"PhysicalDrivey", DrivePathNotADrive},
      {"\\\\?\\PhysicalDrive1", DrivePathNone}, {"xPhysicalDrive1", DrivePathNone},
  };
  for (const Case& c : cases) EXPECT_EQ(PhysicalDrivePathNumber(c.argument), c.drive) << c.argument;
}

// A drive named by its path or by its bare name runs as its number: that
// drive, the letters from the second argument alone, never from the name.
TEST(DrivePath, NamesRunAsTheirNumbers) {
  struct Case {
    std::vector<std::string> arguments;
    int drive;
    bool serial, closingPrompt;
  } cases[] = {
      {{kDisk0Path}, 0, false, true},
      {{kDisk0Path, "ny"}, 0, true, false},
      {{kDisk1Path, "y"}, 1, false, false},
      {{kDisk1Name}, 1, false, true},
      {{kDisk1Name, "NY"}, 1, true, false},
      {{kDisk2Name}, 2, false, true},
      {{"--details", kDisk2Name, "y"}, 2, false, false},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    FakeDiskList disks;
    if (!disks.NodesMade()) GTEST_SKIP() << "block device nodes need root";
    for (int n : {0, 1, 2}) AddDetailDrive(n);
    ToolRun run = RunWith(c.arguments);
    const std::string label = c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
    const std::string driveLine = "Drive: " + std::to_string(c.drive) + "(ATA)\n";
    EXPECT_EQ(run.out.substr(0, kBanner.size() + driveLine.size()), kBanner + driveLine) << label;
    EXPECT_FALSE(FileMode) << label;
    EXPECT_EQ(SerialInReport, c.serial) << label;
    EXPECT_EQ(Contains(run.out, "Press any key"), c.closingPrompt) << label;
    ASSERT_FALSE(SimOpens().empty()) << label;
    for (const SimOpen& open : SimOpens())
      EXPECT_EQ(open.path, "\\\\.\\PhysicalDrive" + std::to_string(c.drive)) << label;
    EXPECT_EQ(run.status, 0) << label << "\n" << run.out;
  }
}

// A drive's name runs exactly as its number: the same console text, the
// same report, the same requests; with --json the same document.
TEST(DrivePath, NamedRunIsTheNumberRun) {
  struct Case {
    std::vector<std::string> byName, byNumber;
  } cases[] = {
      {{kDisk1Path, "ny"}, {"1ny"}},
      {{kDisk1Name, "ny"}, {"1ny"}},
      {{kDisk0Path, "y", "--details"}, {"0y", "--details"}},
      {{"--json", kDisk2Name}, {"--json", "2"}},
      {{"--json", kDisk0Path, "n"}, {"--json", "0n"}},
  };
  for (const Case& c : cases) {
    std::string byNumber, reportByNumber;
    size_t requestsByNumber = 0;
    {
      WorkingFolder folder;
      for (int n : {0, 1, 2}) AddDetailDrive(n);
      byNumber = RunToolCapture(c.byNumber);
      reportByNumber = FileExists("drevix.txt") ? ReadWholeFile("drevix.txt") : "(none)";
      requestsByNumber = SimRequests().size();
    }
    WorkingFolder folder;
    FakeDiskList disks;
    if (!disks.NodesMade()) GTEST_SKIP() << "block device nodes need root";
    for (int n : {0, 1, 2}) AddDetailDrive(n);
    EXPECT_EQ(RunToolCapture(c.byName), byNumber) << c.byName[0];
    EXPECT_EQ(FileExists("drevix.txt") ? ReadWholeFile("drevix.txt") : "(none)", reportByNumber)
        << c.byName[0];
    EXPECT_EQ(SimRequests().size(), requestsByNumber) << c.byName[0];
  }
}

// After a drive's name a second argument holds letters alone, and nothing
// comes after it.
TEST(DrivePath, ArgumentsAfterANameAreLettersAlone) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{kDisk1Path, "nyx"}, "Error: unexpected argument nyx\n"},
      {{kDisk1Path, "1"}, "Error: unexpected argument 1\n"},
      {{kDisk1Path, ""}, "Error: unexpected argument \n"},
      {{kDisk1Path, "n", "y"}, "Error: unexpected argument y\n"},
      {{kDisk0Path, "n", "y"}, "Error: unexpected argument y\n"},
      {{kDisk1Name, "y", "--details", "f"}, "Error: unexpected argument f\n"},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    FakeDiskList disks;
    if (!disks.NodesMade()) GTEST_SKIP() << "block device nodes need root";
    for (int n : {0, 1, 2}) AddSampleDrive(n);
    ToolRun run = RunWith(c.arguments);
    EXPECT_EQ(run.out.substr(0, kBanner.size() + strlen(c.error)), kBanner + c.error)
        << c.arguments[1];
    EXPECT_TRUE(Contains(run.out, kUsageHead)) << c.arguments[1];
    EXPECT_EQ(run.status, 2) << c.arguments[1];
    EXPECT_TRUE(SimOpens().empty()) << c.arguments[1];
  }
}

#ifdef _WIN32
TEST(DrivePath, AbsentWindowsDriveIsNoDrive) {
  WorkingFolder folder;
  AddSampleDrive(0);
  ToolRun run = RunWith({"\\\\.\\PhysicalDrive4"});
  EXPECT_EQ(run.out, kBanner + "Error: \\\\.\\PhysicalDrive4 is not a drive\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(SimOpens().empty());
}
#else
TEST(DrivePath, LinuxPathsThatAreNoDisk) {
  for (const char* path : {"/dev/null", "/dev/drevix-no-such-disk", "/dev/", "/dev/zero"}) {
    WorkingFolder folder;
    ToolRun run = RunWith({path, "y"});
    EXPECT_EQ(run.out, kBanner + "Error: " + path + " is not a drive\n") << path;
    EXPECT_EQ(run.status, 2) << path;
    EXPECT_TRUE(SimOpens().empty()) << path;
  }
}
#endif

// Each failure with a known cause adds its sentence on standard error, once
// per run however many stages fail; standard output stays as it was.
TEST(FailureCauses, OneSentencePerKnownError) {
  struct Case {
    const char* name;
    DWORD error;
    UCHAR busType;
    const char* sentence;  // a part of it; nullptr: nothing is said
  } cases[] = {
      {"no such drive", ERROR_FILE_NOT_FOUND, BusTypeSata,
       "There is no drive 3; the drives present are: 0, 5.\n"},
#ifdef _WIN32
      {"access denied", ERROR_ACCESS_DENIED, BusTypeSata, "run drevix as administrator"},
      {"not supported (NVMe)", ERROR_NOT_SUPPORTED, BusTypeNvme, "Windows 10 or later"},
#else
      {"access denied", ERROR_ACCESS_DENIED, BusTypeSata, "run drevix as root"},
      {"not supported (NVMe)", ERROR_NOT_SUPPORTED, BusTypeNvme, "NVMe admin commands"},
#endif
      {"not supported (ATA)", ERROR_NOT_SUPPORTED, BusTypeSata, "no ATA pass-through request"},
      {"USB bridge", ERROR_IO_DEVICE, BusTypeUsb, "The USB bridge of drive 3 passes no ATA commands"},
      {"0x45d on SATA", ERROR_IO_DEVICE, BusTypeSata, nullptr},
      {"another code", 0x48F, BusTypeSata, nullptr},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    AddSampleDrive(0);
    AddSampleDrive(5);
    if (c.error != ERROR_FILE_NOT_FOUND) {
      SimDrive& drive = AddSampleDrive(3);
      drive.busType = c.busType;
      drive.identifyAnswer.failWith = drive.smartAnswer.failWith = c.error;
      drive.enableAnswer.failWith = c.error;
      drive.satFailWith = c.error;
      drive.controllerAnswer.failWith = drive.healthLogAnswer.failWith = c.error;
    }
    ToolRun run = RunWith({"3y"});
    const std::string code = "failed 0x" + [&] {
      char hex[16];
      snprintf(hex, sizeof hex, "%x!", static_cast<unsigned>(c.error));
      return std::string(hex);
    }();
    EXPECT_TRUE(Contains(run.out, "Identify " + code)) << c.name << "\n" << run.out;
    EXPECT_TRUE(Contains(run.out, "GetSmart " + code) || Contains(run.out, "SmartEnable " + code))
        << c.name << "\n" << run.out;
    if (!c.sentence) {
      EXPECT_EQ(run.errors, "") << c.name;
      continue;
    }
    EXPECT_TRUE(Contains(run.errors, c.sentence)) << c.name << "\n" << run.errors;
    // One line, said once.
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << c.name << "\n" << run.errors;
  }
}

TEST(FailureCauses, NoDrivePresentAtAll) {
  WorkingFolder folder;
  ToolRun run = RunWith({"0y"});
  EXPECT_EQ(run.errors, "There is no drive 0; the drives present are: none.\n");
}

TEST(FailureCauses, EmptyDriveListSaysWhy) {
  {
    WorkingFolder folder;
    ToolRun run = RunWith({}, "0y\n");
    EXPECT_EQ(run.out.substr(0, kBanner.size() + 27), kBanner + "Please select drive number:");
    EXPECT_TRUE(Contains(run.errors, "No drive could be opened: this system shows no physical drive.\n"))
        << run.errors;
  }
  // Drives that are there but do not answer the device query.
  WorkingFolder folder;
  AddSampleDrive(1).queryFailWith = ERROR_ACCESS_DENIED;
  ToolRun run = RunWith({}, "9y\n");
  EXPECT_TRUE(Contains(run.errors, "No drive could be opened: the system has drive 1, but")) << run.errors;
  EXPECT_TRUE(Contains(run.errors, "There is no drive 9; the drives present are: 1.\n")) << run.errors;
}

TEST(FailureCauses, FilesThatCannotBeCreated) {
  WorkingFolder folder;
  AddSampleDrive(0);
  // Folders where the report and the dump files would go.
  for (const char* name : {"drevix.txt", "id.bin", "smart.bin"}) MakeFolder(name);
  ToolRun run = RunWith({"0y"});
  EXPECT_TRUE(Contains(run.out, "Create log file error\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Identify: Create File Error\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Smart: Create File Error\n")) << run.out;
  for (const char* name : {"drevix.txt", "id.bin", "smart.bin"})
    EXPECT_TRUE(Contains(run.errors, std::string(name) + " is not a regular file but a folder"))
        << name << "\n" << run.errors;
}

}  // namespace
