// The report and the dump files as the Windows calls see them, on either
// system: every one is opened as itself (a reparse point is not followed),
// in the order the run needs it, none is emptied before it is known to be a
// regular file, and one the system shows as a reparse point is left as it
// was. The simulated stack hands the opens on to the platform and gives the
// reparse point's attribute where a test asks for it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

const std::string kBanner = "Drevix v0.6a by Halvorsk\nDrive: 0(ATA)\n";
const std::string kIdentify =
    "Model: DRVX SATA DISK                          \nFw   : S1.0    \nSize : 1024 MB\n";
const std::string kSmartHeader = "\nSmart:\n id val            raw\n";
const std::string kTable = kSmartHeader +
                           "001 100              0\n003 100             16\n"
                           "004 100            100\n005 100              0\n"
                           "009 100              1\n012 100              0\n"
                           "190  69      522125343\n";

struct OpenSeen {
  std::string name;
  DWORD disposition;
};

std::vector<OpenSeen> FileOpens() {
  std::vector<OpenSeen> opens;
  for (const SimOpen& open : SimFileOpens()) opens.push_back({open.path, open.disposition});
  return opens;
}

bool operator==(const OpenSeen& a, const OpenSeen& b) {
  return a.name == b.name && a.disposition == b.disposition;
}

std::ostream& operator<<(std::ostream& out, const OpenSeen& open) {
  return out << open.name << " (disposition " << open.disposition << ")";
}

TEST(FolderFiles, EachFileIsOpenedAsItselfWhenTheRunNeedsIt) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<OpenSeen> opens;
  } cases[] = {
      {"drive mode", {"0y", "--details"},
       {{"drevix.txt", OPEN_ALWAYS}, {"id.bin", OPEN_ALWAYS}, {"smart.bin", OPEN_ALWAYS},
        {"thresh.bin", OPEN_ALWAYS}}},
      // id.bin is read once, for the kind of drive and the Identify stage; the
      // logs' dump files are looked for (the drive's logs were refused).
      {"file mode", {"Fy", "--details"},
       {{"drevix.txt", OPEN_ALWAYS}, {"id.bin", OPEN_EXISTING}, {"smart.bin", OPEN_EXISTING},
        {"thresh.bin", OPEN_EXISTING}, {"selftest.bin", OPEN_EXISTING},
        {"errorlog.bin", OPEN_EXISTING}, {"devstat.bin", OPEN_EXISTING}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder folder;
    AddSampleDrive(0);
    PutSampleDumps();
    WriteWholeFile("thresh.bin", SampleBlock("thresh.bin"));
    RunToolCapture(c.arguments);
    EXPECT_EQ(FileOpens(), c.opens);
    for (const SimOpen& open : SimFileOpens()) {
      SCOPED_TRACE(open.path);
      // The link itself, never its target; no open empties a file before it
      // is checked (CREATE_ALWAYS and TRUNCATE_EXISTING would).
      EXPECT_EQ(open.flags, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
      EXPECT_EQ(open.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
      EXPECT_EQ(open.shareMode, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
    }
  }
}

TEST(FolderFiles, AReparsePointIsLeftAsItWas) {
  const std::string identifyOk = "Identify - ok!\n" + kIdentify;
  const std::string smartOk = "Smart - ok!\n" + kTable;
  struct Case {
    const char* file;
    std::vector<std::string> arguments;
    std::string console;  // after the banner and the drive line
  } cases[] = {
      {"drevix.txt", {"0y"}, "Create log file error\n" + identifyOk + smartOk},
      {"id.bin", {"0y"}, "Identify: Create File Error\n" + smartOk},
      {"smart.bin", {"0y"}, identifyOk + "Smart: Create File Error\n"},
      {"drevix.txt", {"Fy"}, "Create log file error\n" + kIdentify + kTable},
      {"id.bin", {"Fy"}, "Open ID file Error\nModel: \nFw   : \nSize : 0 MB\n" + kTable},
      {"smart.bin", {"Fy"}, kIdentify + "Open Smart file Error\n" + kSmartHeader},
  };
  const std::string linkBytes = "what the reparse point itself holds";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " in " + c.arguments[0]);
    WorkingFolder folder;
    AddSampleDrive(0);
    if (c.arguments[0] == "Fy") PutSampleDumps();
    WriteWholeFile(c.file, linkBytes);
    SimPresentAsReparsePoint(c.file);
    int status = -1;
    std::string console;
    std::string errors = CaptureErrors([&] { console = RunToolCapture(c.arguments, "", &status); });
    EXPECT_EQ(console, kBanner + c.console);
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors.find(std::string(c.file) + " is a symbolic link (or another kind of "
                                                "reparse point)"),
              std::string::npos)
        << errors;
    EXPECT_EQ(ReadWholeFile(c.file), linkBytes);
  }
}

}  // namespace
