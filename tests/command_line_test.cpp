// The command line around the drive argument: options wherever they stand,
// a second argument of letters, drives named by their path; and what the
// run says on standard error when a drive or a file fails for a known cause.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/run_state.h"
#include "device/drive_access.h"
#include "device/drive_path.h"
#include "frontend/command_line.h"
#include "simdrives/simulated_drives.h"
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
      {{"2f", "n"}, "Drive: 0(ATA)\n", true, false, true},
      {{"abc"}, "Drive: 0(ATA)\n", false, false, true},    // no option: read as today
      {{"-V"}, "Drive: 0(ATA)\n", false, false, true},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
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
      {{"/dev/null"}, "Error: /dev/null is not a drive\n", false},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    if (c.arguments[0] == "/dev/null") continue;
#endif
    WorkingFolder folder;
    AddSampleDrive(0);
    ToolRun run = RunWith(c.arguments, "0y\n");
    std::string expected = kBanner + c.error;
    EXPECT_EQ(run.out.substr(0, expected.size()), expected) << c.arguments[0];
    EXPECT_EQ(Contains(run.out, kUsageHead), c.usage) << run.out;
    EXPECT_EQ(run.status, 2) << c.arguments[0];
    EXPECT_TRUE(SimOpens().empty()) << c.arguments[0];
    EXPECT_FALSE(FileExists("drevix.txt")) << c.arguments[0];
    EXPECT_FALSE(Contains(run.out, "Press any key")) << c.arguments[0];
  }
}

TEST(Arguments, HelpAndVersionStandAnywhere) {
  struct Case {
    std::vector<std::string> arguments;
    bool usage;
  } cases[] = {{{"0", "--help"}, true}, {{"0y", "--version"}, false},
               {{"--version", "--help"}, false}, {{"/?", "0"}, true}};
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
      {"\\\\.\\PHYSICALDRIVE3", 3},          {"\\\\.\\PhysicalDrive", DrivePathNotADrive},
      {"\\\\.\\PhysicalDrive1y", DrivePathNotADrive}, {"\\\\.\\PhysicalDrive-1", DrivePathNotADrive},
      {"\\\\.\\PhysicalDrive1000", DrivePathNotADrive}, {"\\\\.\\C:", DrivePathNone},
      {"1", DrivePathNone},                  {"PhysicalDrive1", DrivePathNone},
  };
  for (const Case& c : cases) EXPECT_EQ(PhysicalDrivePathNumber(c.argument), c.drive) << c.argument;
}

#ifdef _WIN32
// On Windows a drive path runs exactly as its number: the same console text,
// the same report, the same requests.
TEST(DrivePath, PathRunIsTheNumberRun) {
  std::string byNumber, byPath, reportByNumber, reportByPath;
  size_t requestsByNumber = 0;
  {
    WorkingFolder folder;
    AddSampleDrive(2);
    byNumber = RunToolCapture({"2ny"});
    reportByNumber = ReadWholeFile("drevix.txt");
    requestsByNumber = SimRequests().size();
  }
  WorkingFolder folder;
  AddSampleDrive(2);
  byPath = RunToolCapture({"\\\\.\\physicalDRIVE2", "ny"});
  EXPECT_EQ(byPath, byNumber);
  EXPECT_EQ(ReadWholeFile("drevix.txt"), reportByNumber);
  EXPECT_EQ(SimRequests().size(), requestsByNumber);
}

// After a drive's path a second argument holds letters alone, and nothing
// comes after it.
TEST(DrivePath, ArgumentsAfterAPathAreLettersAlone) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"\\\\.\\PhysicalDrive2", "nyx"}, "Error: unexpected argument nyx\n"},
      {{"\\\\.\\PhysicalDrive2", "1"}, "Error: unexpected argument 1\n"},
      {{"\\\\.\\PhysicalDrive2", ""}, "Error: unexpected argument \n"},
      {{"\\\\.\\PhysicalDrive2", "n", "y"}, "Error: unexpected argument y\n"},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    AddSampleDrive(2);
    ToolRun run = RunWith(c.arguments);
    EXPECT_EQ(run.out.substr(0, kBanner.size() + strlen(c.error)), kBanner + c.error)
        << c.arguments[1];
    EXPECT_TRUE(Contains(run.out, kUsageHead)) << c.arguments[1];
    EXPECT_EQ(run.status, 2) << c.arguments[1];
    EXPECT_TRUE(SimOpens().empty()) << c.arguments[1];
  }
}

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
