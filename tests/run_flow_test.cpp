// The run flow: how the command line and the typed line choose the drive and
// the options, which transport the bus gives, and what reaches the report.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "common/run_state.h"
#include "device/drive_access.h"
#include "frontend/run_tool.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

const std::string kBanner = "Drevix v0.6a by Halvorsk\n";
const std::string kPrompt = "Please select drive number:";
const std::string kClosing = "\nPress any key to exit or Space to open full text report\n";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The drive number that the device calls opened, from the last path opened.
std::string LastOpenedPath() { return SimOpens().empty() ? "" : SimOpens().back().path; }

TEST(CommandLine, ChoosesDriveAndOptions) {
  struct Case {
    std::vector<std::string> arguments;
    const char* driveLine;
    const char* pathOpened;
    bool fileMode, serial, closingPrompt;
  } cases[] = {
      {{"3"}, "Drive: 3(ATA)\n", "\\\\.\\PhysicalDrive3", false, false, true},
      {{"3ny"}, "Drive: 3(ATA)\n", "\\\\.\\PhysicalDrive3", false, true, false},
      {{"3NY"}, "Drive: 3(ATA)\n", "\\\\.\\PhysicalDrive3", false, true, false},
      {{"y3"}, "Drive: 0(ATA)\n", "\\\\.\\PhysicalDrive0", false, false, false},
      {{"F"}, "Drive: 0(ATA)\n", "\\\\.\\PhysicalDrive0", true, false, true},
      {{"f"}, "Drive: 0(ATA)\n", "\\\\.\\PhysicalDrive0", true, false, true},
      {{"2f"}, "Drive: 0(ATA)\n", "\\\\.\\PhysicalDrive0", true, false, true},
      {{"300"}, "Drive: 300(ATA)\n", "\\\\.\\PhysicalDrive44", false, false, true},
      {{"-1"}, "Drive: 4294967295(ATA)\n", "\\\\.\\PhysicalDrive255", false, false, true},
      {{"1", "y"}, "Drive: 1(ATA)\n", "\\\\.\\PhysicalDrive1", false, false, true},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    std::string out = RunToolCapture(c.arguments);
    std::string label = c.arguments[0];
    EXPECT_EQ(out.substr(0, kBanner.size()), kBanner) << label;
    EXPECT_TRUE(Contains(out, c.driveLine)) << label << "\n" << out;
    EXPECT_FALSE(Contains(out, kPrompt)) << label;
    EXPECT_EQ(FileMode, c.fileMode) << label;
    EXPECT_EQ(SerialInReport, c.serial) << label;
    EXPECT_EQ(out.size() >= kClosing.size() && out.substr(out.size() - kClosing.size()) == kClosing,
              c.closingPrompt)
        << label;
    // The bus query goes to the chosen drive in file mode too; in drive mode
    // the stages then try it as well.
    EXPECT_EQ(SimOpens().at(0).path, c.pathOpened) << label;
    EXPECT_EQ(LastOpenedPath(), c.pathOpened) << label;
    EXPECT_EQ(Contains(out, "Open ID file Error"), c.fileMode) << label;
  }
}

TEST(TypedLine, ChoosesDriveAndOptions) {
  struct Case {
    std::string typed;
    const char* driveLine;
    bool serial, closingPrompt;
  } cases[] = {
      {"5y\n", "Drive: 5(ATA)\n", false, false},
      {"1ny\n", "Drive: 1(ATA)\n", true, false},
      {"abc\n", "Drive: 0(ATA)\n", false, true},
      {"99\n", "Drive: 99(ATA)\n", false, true},
      {"  42 y\n", "Drive: 42(ATA)\n", false, false},
      {"", "Drive: 0(ATA)\n", false, true},     // input ends before the line
      {"7y", "Drive: 7(ATA)\n", false, false},  // input ends inside the line
      // The typed-line buffer holds 127 characters: what follows is dropped.
      {"8" + std::string(126, ' ') + "y\n", "Drive: 8(ATA)\n", false, true},
      {"8" + std::string(125, ' ') + "y\n", "Drive: 8(ATA)\n", false, false},
      {"6" + std::string(10000, 'x') + "\n", "Drive: 6(ATA)\n", false, true},
      {std::string("4\0y\n", 4), "Drive: 4(ATA)\n", false, true},  // stops at a NUL
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    std::string out = RunToolCapture({}, c.typed);
    std::string label = c.typed.substr(0, 20);
    EXPECT_EQ(out.substr(0, kBanner.size() + kPrompt.size()), kBanner + kPrompt) << label;
    EXPECT_TRUE(Contains(out, kPrompt + c.driveLine)) << label << "\n" << out;
    EXPECT_FALSE(FileMode) << label;
    EXPECT_EQ(SerialInReport, c.serial) << label;
    EXPECT_EQ(Contains(out, kClosing), c.closingPrompt) << label;
  }
}

// A typed line is read up to its line end or TypedLineReadLimit characters,
// whichever comes first: a stream with no line end (/dev/zero) is not read
// forever. What was read past the buffer is dropped.
TEST(TypedLine, ReadingStopsAfter64KiBWithoutALineEnd) {
  struct Case {
    std::string input;
    long consumed;  // where standard input stands after the line
    std::string line;
  } cases[] = {
      {"5y\nrest", 3, "5y"},
      {std::string(65535, 'x') + "\n9\n", 65536, std::string(127, 'x')},
      {"7" + std::string(70000, 'x') + "\n", 65536, "7" + std::string(126, 'x')},
      {std::string(70000, '\0'), 65536, ""},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    WriteWholeFile("typed.txt", c.input);
    if (!freopen("typed.txt", "rb", stdin)) abort();
    char line[128];
    ReadTypedLine(line, sizeof line);
    EXPECT_EQ(ftell(stdin), c.consumed) << c.input.size();
    EXPECT_EQ(std::string(line), c.line) << c.input.size();
  }
}

TEST(TypedLine, FileLetterTypedAtThePromptTurnsOnFileMode) {
  // F typed at the prompt turns the flag on after the drive is chosen; the
  // stages then read the dump files.
  WorkingFolder folder;
  std::string out = RunToolCapture({}, "2fy\n");
  EXPECT_TRUE(Contains(out, "Drive: 2(ATA)\n")) << out;
  EXPECT_TRUE(FileMode);
}

TEST(TypedLine, NumbersOutsideZeroTo99EndTheRunAtOnce) {
  for (const char* typed : {"100\n", "-1\n", "99999999999999999999\n", "-5y\n"}) {
    WorkingFolder folder;
    SimAddDrive(0);
    std::string out = RunToolCapture({}, typed);
    EXPECT_EQ(out, kBanner + " 0: ATA     SIM DRIVE\n" + kPrompt + "Error: bad drive number\n") << typed;
    EXPECT_FALSE(FileExists("drevix.txt")) << typed;
    EXPECT_EQ(SimRequests().size(), 1u) << typed;  // only the listing's query
  }
}

TEST(TypedLine, DriveListComesBeforeThePrompt) {
  WorkingFolder folder;
  SimAddDrive(0).product = "FIRST";
  SimAddDrive(2).product = "THIRD";
  std::string out = RunToolCapture({}, "2y\n");
  EXPECT_EQ(out.substr(0, out.find("Drive: ")),
            kBanner + " 0: ATA     FIRST\n 2: ATA     THIRD\n" + kPrompt);
}

TEST(Transport, UsbBusSelectsTheUsbTransport) {
  struct Case {
    UCHAR busType;
    const char* driveLine;
    int transport;
  } cases[] = {{BusTypeUsb, "Drive: 0(USB)\n", TransportUsb},
               {BusTypeSata, "Drive: 0(ATA)\n", TransportAta},
               {BusTypeScsi, "Drive: 0(ATA)\n", TransportAta}};
  for (const Case& c : cases) {
    WorkingFolder folder;
    SimAddDrive(0).busType = c.busType;
    std::string out = RunToolCapture({"fy"});
    EXPECT_TRUE(Contains(out, c.driveLine)) << out;
    EXPECT_EQ(Transport, c.transport);
    EXPECT_TRUE(Contains(ReadWholeFile("drevix.txt"), Crlf(std::string("v0.6a\n") + c.driveLine)));
  }
}

TEST(Transport, DriveThatDoesNotAnswerStaysOnAta) {
  WorkingFolder folder;
  SimAddDrive(0).queryFailWith = ERROR_NOT_SUPPORTED;
  EXPECT_TRUE(Contains(RunToolCapture({"fy"}), "Drive: 0(ATA)\n"));
  EXPECT_EQ(Transport, TransportAta);
}

TEST(Report, RunsAppendOneBlockAfterAnother) {
  WorkingFolder folder;
  WriteWholeFile("drevix.txt", "earlier run\r\n");
  RunToolCapture({"fy"});
  RunToolCapture({"fy"});
  std::string block = Crlf(
      "v0.6a\nDrive: 0(ATA)\nModel: \nFw   : \nSize : 0 MB\n\nSmart:\n id val            raw\n");
  EXPECT_EQ(ReadWholeFile("drevix.txt"), "earlier run\r\n" + block + block);
}

TEST(Report, UnopenableReportLeavesTheConsoleAsUsual) {
  WorkingFolder folder;
  MakeFolder("drevix.txt");
  std::string out = RunToolCapture({"fy"});
  EXPECT_EQ(out, kBanner + "Drive: 0(ATA)\nCreate log file error\nOpen ID file Error\n"
                           "Model: \nFw   : \nSize : 0 MB\nOpen Smart file Error\n"
                           "\nSmart:\n id val            raw\n");
}

TEST(PassThroughMethod, IsChosenBeforeTheBannerAndAgainAfterTheDrive) {
  WorkingFolder folder;
  SimSetVersion(10, 0, "", /*fails=*/true);
  RunToolCapture({"fy"});
  // Each choice asks for the 156-byte record, then retries with 148 bytes.
  EXPECT_EQ(SimVersionQueries(), (std::vector<DWORD>{156, 148, 156, 148}));
}

TEST(ScanOptionLetters, OnlyEverTurnsFlagsOn) {
  ResetTool();
  ScanOptionLetters("ny");
  ScanOptionLetters("3");
  EXPECT_TRUE(SerialInReport);
  EXPECT_TRUE(NoClosingPrompt);
  EXPECT_FALSE(FileMode);
  ScanOptionLetters("xFz");
  EXPECT_TRUE(FileMode);
}

}  // namespace
