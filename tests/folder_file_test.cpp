// The report and the dump files as the Windows calls see them, on either
// system: every one is opened as itself (a reparse point is not followed),
// in the order the run needs it, none is emptied before it is known to be a
// regular file, and one the system shows as a reparse point standing for
// another file (a link, a junction) is left as it was, while one that holds
// its own data (a cloud or deduplicated file) is read and written as any
// file is. The simulated stack hands the opens on to the platform and gives
// the reparse point's attribute and tag where a test asks for it.
#include <stdio.h>
#ifndef _WIN32
#include <unistd.h>
#endif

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

// Reparse tags as Windows gives them in a folder entry: those of a name
// surrogate, which stands for another file or folder, and those of files
// that hold their own data.
struct Tag {
  const char* name;
  DWORD tag;
};
const Tag kNameSurrogates[] = {
    {"a symbolic link", IO_REPARSE_TAG_SYMLINK},
    {"a junction (mount point)", IO_REPARSE_TAG_MOUNT_POINT},
    // Another owner's name surrogate: the tag's bit decides, not a list.
    {"another name surrogate", 0x20000123},
};
const Tag kFilesOfTheirOwn[] = {
    {"a OneDrive file kept on demand", IO_REPARSE_TAG_CLOUD_7},
    {"a deduplicated file", IO_REPARSE_TAG_DEDUP},
    {"a file compressed by the overlay filter (WIM-backed)", IO_REPARSE_TAG_WOF},
};

TEST(FolderFiles, AReparsePointStandingForAnotherFileIsLeftAsItWas) {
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
  for (const Tag& tag : kNameSurrogates) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.file) + " is " + tag.name + ", in " + c.arguments[0]);
      WorkingFolder folder;
      AddSampleDrive(0);
      if (c.arguments[0] == "Fy") PutSampleDumps();
      WriteWholeFile(c.file, linkBytes);
      SimPresentAsReparsePoint(c.file, tag.tag);
      int status = -1;
      std::string console;
      std::string errors =
          CaptureErrors([&] { console = RunToolCapture(c.arguments, "", &status); });
      EXPECT_EQ(console, kBanner + c.console);
      EXPECT_EQ(status, 1);
      EXPECT_NE(errors.find(std::string(c.file) + " is a symbolic link (or another kind of "
                                                  "reparse point)"),
                std::string::npos)
          << errors;
      EXPECT_EQ(ReadWholeFile(c.file), linkBytes);
    }
  }
}

// A cloud, deduplicated or overlay-compressed file is the user's file: the
// run reads and writes it as it does a plain one, through a second open
// without FILE_FLAG_OPEN_REPARSE_POINT, which lets the system's filter serve
// its data (the first handle would reach only the bare reparse point).
TEST(FolderFiles, AReparsePointHoldingItsOwnDataIsReadAndWrittenAsAnyFile) {
  struct Case {
    const char* file;
    std::vector<std::string> arguments;
    DWORD disposition;  // of the run's first open of the file
    bool written;       // the run changes its bytes
  } cases[] = {
      {"drevix.txt", {"0y"}, OPEN_ALWAYS, true},
      {"id.bin", {"0y"}, OPEN_ALWAYS, true},
      {"smart.bin", {"0y"}, OPEN_ALWAYS, true},
      {"thresh.bin", {"0y", "--details"}, OPEN_ALWAYS, true},
      {"drevix.txt", {"Fy"}, OPEN_ALWAYS, true},
      {"id.bin", {"Fy"}, OPEN_EXISTING, false},
      {"smart.bin", {"Fy", "--details"}, OPEN_EXISTING, false},
      {"thresh.bin", {"Fy", "--details"}, OPEN_EXISTING, false},
  };
  // What an earlier run left in the folder; in file mode the dumps are the
  // sample's.
  const auto prepare = [](const Case& c) {
    AddDetailDrive(0);
    WriteWholeFile("drevix.txt", "an earlier run's report\n");
    if (c.arguments[0] == "Fy") {
      PutSampleDumps();
      WriteWholeFile("thresh.bin", SampleBlock("thresh.bin"));
    } else {
      WriteWholeFile(c.file, "an earlier drive's dump");
    }
  };
  struct Run {
    std::string console, errors, bytes;  // bytes: the file's after the run
    int status = -1;
    std::vector<SimOpen> opens;  // of the file
  };
  const auto run = [](const Case& c) {
    Run seen;
    seen.errors = CaptureErrors([&] { seen.console = RunToolCapture(c.arguments, "", &seen.status); });
    seen.bytes = ReadWholeFile(c.file);
    for (const SimOpen& open : SimFileOpens())
      if (open.path == c.file) seen.opens.push_back(open);
    return seen;
  };
  for (const Case& c : cases) {
    Run plain;
    std::string before;
    {
      WorkingFolder folder;
      prepare(c);
      before = ReadWholeFile(c.file);
      plain = run(c);
    }
    SCOPED_TRACE(std::string(c.file) + " in " + c.arguments[0]);
    ASSERT_EQ(plain.status, 0) << plain.console << plain.errors;
    ASSERT_EQ(plain.errors, "");
    ASSERT_EQ(plain.bytes != before, c.written) << plain.bytes;
    ASSERT_EQ(plain.opens.size(), 1u);
    for (const Tag& tag : kFilesOfTheirOwn) {
      SCOPED_TRACE(tag.name);
      WorkingFolder folder;
      prepare(c);
      SimPresentAsReparsePoint(c.file, tag.tag);
      const Run seen = run(c);
      EXPECT_EQ(seen.console, plain.console);
      EXPECT_EQ(seen.status, plain.status);
      EXPECT_EQ(seen.errors, plain.errors);
      EXPECT_EQ(seen.bytes, plain.bytes);
      // Opened as itself first, then as the system opens the name.
      ASSERT_EQ(seen.opens.size(), 2u);
      EXPECT_EQ(seen.opens[0].disposition, c.disposition);
      EXPECT_EQ(seen.opens[0].flags,
                static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
      EXPECT_EQ(seen.opens[1].disposition, static_cast<DWORD>(OPEN_EXISTING));
      EXPECT_EQ(seen.opens[1].flags, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
      EXPECT_EQ(seen.opens[1].access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    }
  }
}

#ifndef _WIN32
// The second open of a file that holds its own data must reach the file the
// first one checked. Windows keeps the name in place between the two (the
// first handle does not share deletion, so nobody renames or removes the
// file meanwhile); on Linux another program can put a link or another file
// in its place, and the run then refuses it as it refuses a link.
TEST(FolderFiles, AFileHoldingItsOwnDataReplacedBetweenTheOpensIsRefused) {
  struct Case {
    const char* name;
    bool link;  // a link to the other file, or the other file itself
  } cases[] = {{"a link to another file", true}, {"another file", false}};
  const std::string otherBytes = "not the tool's to change";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder folder;
    AddSampleDrive(0);
    WriteWholeFile("id.bin", "an earlier drive's dump");
    WriteWholeFile("other", otherBytes);
    if (c.link) {
      ASSERT_EQ(symlink("other", "replacement"), 0);
    }
    SimPresentAsReparsePoint("id.bin", IO_REPARSE_TAG_CLOUD_7);
    int opens = 0;
    SimBeforeFileOpen([&](const std::string& name) {
      if (name == "id.bin" && ++opens == 2)
        rename(c.link ? "replacement" : "other", "id.bin");
    });
    std::string console;
    std::string errors = CaptureErrors([&] { console = RunToolCapture({"0y"}); });
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(console, kBanner + "Identify: Create File Error\nSmart - ok!\n" + kTable);
    EXPECT_NE(errors.find("id.bin is a symbolic link"), std::string::npos) << errors;
    EXPECT_EQ(ReadWholeFile("id.bin"), otherBytes);
  }
}
#endif

}  // namespace
