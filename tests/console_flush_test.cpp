// When the console text reaches standard output: at once on a console, held
// and written out in one piece for a file or a pipe; all of it whichever way
// a run ends, and a sentence on standard error after the output it explains
// when both go to one file.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/output.h"
#include "common/run_state.h"
#include "simdrives/simulated_console.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

#ifdef _WIN32
const int kFileMode = O_BINARY;
#else
const int kFileMode = 0;
#endif

// Standard output, and standard error too when asked, into the file `name`
// while action runs; the text is read back before anything flushes the
// streams, so it is what the action itself wrote out.
std::string WrittenDuring(const std::function<void()>& action, bool withErrors) {
  const std::string name = "written.txt";
  fflush(stdout);
  fflush(stderr);
  const int savedOut = dup(1), savedErr = dup(2);
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kFileMode, 0644);
  dup2(fd, 1);
  if (withErrors) dup2(fd, 2);
  close(fd);
  action();
  const std::string written = ReadWholeFile(name);
  fflush(stdout);
  fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  return written;
}

const std::string kBanner = "Drevix v0.6a by Halvorsk\n";

// Runs that end early, through an error or at once, with standard output a
// file: every line the run printed is in the file when the run returns.
TEST(ConsoleFlush, ARunThatEndsEarlyStillShowsAllItPrinted) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string typed;
    const char* last;  // the run's last line
  } cases[] = {
      {"typed number out of range", {}, "100\n", "Error: bad drive number\n"},
      {"unknown option", {"--nothing"}, "", "Error: unknown option --nothing\n"},
      {"the banner alone", {"--version"}, "", "Drevix v0.6a by Halvorsk\n"},
      {"a whole run", {"5y"}, "", "Smart - ok!\n"},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    ResetTool();
    SimSetOutputRedirected();
    AddSampleDrive(0);
    AddSampleDrive(5);
    const std::string input = "typed.txt";
    WriteWholeFile(input, c.typed);
    ASSERT_TRUE(freopen(input.c_str(), "rb", stdin));
    const std::string written = WrittenDuring([&] { RunToolWith(c.arguments); }, false);
    EXPECT_EQ(written.substr(0, kBanner.size()), kBanner) << c.what;
    EXPECT_NE(written.find(c.last), std::string::npos) << c.what << ":\n" << written;
  }
}

// A sentence on standard error follows the console lines before it when
// both go to one file, as it does on a console.
TEST(ConsoleFlush, ASentenceOnStandardErrorFollowsTheOutputItExplains) {
  for (bool redirected : {true, false}) {
    WorkingFolder folder;
    ResetTool();
    SimSetConsoleInput({});
    if (redirected) SimSetOutputRedirected();
    AddSampleDrive(1);
    const std::string both = WrittenDuring([] { RunToolWith({"4y"}); }, true);
    const std::string failed = "Drive: 4(ATA)\nIOCtl: Identify failed 0x2!\n";
    const std::string sentence = "There is no drive 4; the drives present are: 1.\n";
    EXPECT_EQ(both.substr(0, kBanner.size() + failed.size() + sentence.size()),
              kBanner + failed + sentence)
        << (redirected ? "a file" : "a console") << ":\n"
        << both;
  }
}

// Into a file the text is held until the run flushes it; on a console each
// print is out as soon as it is made.
TEST(ConsoleFlush, HeldForAFileOutAtOnceOnAConsole) {
  WorkingFolder folder;
  ResetTool();
  std::string atOnce, held, flushed;
  WrittenDuring(
      [&] {
        ConsoleFlushedEachPrint = true;
        Print("on a console\n");
        atOnce = ReadWholeFile("written.txt");
        ConsoleFlushedEachPrint = false;
        Echo("into a file\n");
        held = ReadWholeFile("written.txt");
        FlushConsole();
        flushed = ReadWholeFile("written.txt");
      },
      false);
  ResetTool();
  EXPECT_EQ(atOnce, "on a console\n");
#ifndef _WIN32
  // (Under Wine the test program's own stream buffers as its start chose.)
  EXPECT_EQ(held, "on a console\n");
#endif
  EXPECT_EQ(flushed, "on a console\ninto a file\n");
}

}  // namespace

namespace {

// What Echo(format, text) or EchoLine(text) leaves on the console and in
// the report.
struct Echoed {
  std::string console, report;
};
Echoed EchoedBy(const std::function<void(const char*)>& echo, const char* text) {
  WorkingFolder folder;
  ResetTool();
  Echoed echoed;
  echoed.console = WrittenDuring(
      [&] {
        UseReportLog(fopen("report.txt", "wb"));
        echo(text);
        CloseReportLog();
        FlushConsole();
      },
      false);
  echoed.report = ReadWholeFile("report.txt");
  ResetTool();
  return echoed;
}

}  // namespace

// A line made whole before reaches the console and the report as
// Echo("%s", line) would take it: CR LF in the report, and a line longer
// than Echo's room cut where Echo cuts it.
TEST(ConsoleFlush, EchoLineWritesWhatEchoOfTheLineWrites) {
  const std::string longLine = std::string(1500, 'x') + "\n";
  for (const std::string& line : {std::string("Temperature          : 35 C\n"),
                                  std::string("two\nlines\n"), std::string(""), longLine}) {
    SCOPED_TRACE(line.substr(0, 30));
    const Echoed formatted = EchoedBy([](const char* text) { Echo("%s", text); }, line.c_str());
    const Echoed whole = EchoedBy([](const char* text) { EchoLine(text); }, line.c_str());
    EXPECT_EQ(whole.console, formatted.console);
    EXPECT_EQ(whole.report, formatted.report);
  }
  EXPECT_EQ(EchoedBy([](const char* text) { EchoLine(text); }, "a\nb").report, "a\r\nb");
  EXPECT_EQ(EchoedBy([](const char* text) { EchoLine(text); }, longLine.c_str()).console,
            std::string(1023, 'x'));
}
