// The closing prompt's wait over the simulated console: which key events end
// it and what value the last one reads as, and the shell's answer to the
// open verb.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console_keys.h"
#include "simdrives/simulated_console.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

enum { VkSpace = 0x20, VkX = 0x58, VkUp = 0x26, VkF1 = 0x70, VkLControl = 0xA2, VkEscape = 0x1B };

INPUT_RECORD Down(char character, WORD virtualKey, WORD scanCode) {
  return SimKeyEvent(true, character, virtualKey, scanCode);
}
INPUT_RECORD Up(char character, WORD virtualKey, WORD scanCode) {
  return SimKeyEvent(false, character, virtualKey, scanCode);
}

const INPUT_RECORD kShift = Down(0, VK_SHIFT, 0x2A);
const INPUT_RECORD kControl = Down(0, VK_CONTROL, 0x1D);
const INPUT_RECORD kAlt = Down(0, VK_MENU, 0x38);
const INPUT_RECORD kX = Down('x', VkX, 0x2D);

TEST(ClosingKey, ModifiersAloneAndReleasesDoNotEndTheWait) {
  struct Case {
    const char* name;
    std::vector<INPUT_RECORD> first;
  } cases[] = {
      {"Shift", {kShift}},
      {"Ctrl", {kControl}},
      {"Alt", {kAlt}},
      {"left Ctrl", {Down(0, VkLControl, 0x1D)}},
      {"Caps Lock", {Down(0, VK_CAPITAL, 0x3A)}},
      {"Windows key", {Down(0, VK_LWIN, 0x5B)}},
      {"a key released", {Up('q', 0x51, 0x10)}},
      {"Shift, Ctrl and Alt, then released", {kShift, kControl, kAlt, Up(0, VK_SHIFT, 0x2A)}},
  };
  for (const Case& c : cases) {
    ResetTool();
    // Nothing after the first batch: the wait must go on (and here fails).
    SimSetConsoleInput({c.first});
    EXPECT_EQ(WaitForClosingKey(), NoKey) << c.name;
    EXPECT_EQ(SimConsoleWaits(), 1) << c.name;
    // A key pressed after them ends it, with that key's value.
    SimSetConsoleInput({c.first, {kX}});
    EXPECT_EQ(WaitForClosingKey(), 'x') << c.name;
    EXPECT_EQ(SimConsoleHandlesOpen(), 0) << c.name;
  }
}

TEST(ClosingKey, ReadsEveryWaitingPressAndGivesTheLast) {
  struct Case {
    const char* name;
    std::vector<std::vector<INPUT_RECORD>> batches;
    int key;
    int waits;
  } cases[] = {
      {"Space", {{Down(' ', VkSpace, 0x39)}}, ' ', 0},
      {"x", {{kX}}, 'x', 0},
      {"Escape", {{Down(0x1B, VkEscape, 0x01)}}, 0x1B, 0},
      {"arrow: its scan code", {{Down(0, VkUp, 0x48)}}, 0x48, 0},
      {"F1: its scan code", {{Down(0, VkF1, 0x3B)}}, 0x3B, 0},
      {"Shift held for a capital", {{kShift, Down('X', VkX, 0x2D)}}, 'X', 0},
      {"Space then x", {{Down(' ', VkSpace, 0x39), kX}}, 'x', 0},
      {"x then Space", {{kX, Up('x', VkX, 0x2D), Down(' ', VkSpace, 0x39)}}, ' ', 0},
      {"after a wait", {{}, {Down(' ', VkSpace, 0x39)}}, ' ', 1},
  };
  for (const Case& c : cases) {
    ResetTool();
    SimSetConsoleInput(c.batches);
    EXPECT_EQ(WaitForClosingKey(), c.key) << c.name;
    EXPECT_EQ(SimConsoleWaits(), c.waits) << c.name;
    EXPECT_EQ(SimConsoleHandlesOpen(), 0) << c.name;
  }
}

TEST(ClosingKey, NoConsoleNoKey) {
  ResetTool();
  EXPECT_EQ(WaitForClosingKey(), NoKey);
  EXPECT_EQ(SimConsoleWaits(), 0);
}

// Space at the prompt opens the report; a shell result of 32 or less is a
// failure code, above 32 a success.
TEST(ClosingPrompt, ShellResultsUpTo32AreFailures) {
  const std::string kClosing = "\nPress any key to exit or Space to open full text report\n";
  for (unsigned result : {0u, 2u, 31u, 32u, 33u, 42u}) {
    WorkingFolder folder;
    PutSampleDumps();
    SimSetConsoleInput({{Down(' ', VkSpace, 0x39)}});
    SimSetShellResult(result);
    std::string out = RunToolCapture({"f"});
    std::string error = "Open report report file error: " + std::to_string(result) + "\n";
    std::string tail = result <= 32 ? kClosing + error : kClosing;
    ASSERT_GE(out.size(), tail.size()) << result;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << result;
    EXPECT_EQ(SimShellOpens(), std::vector<std::string>{"drevix.txt"}) << result;
  }
}

// Standard output in a file or a pipe: the prompt is written there and the
// run ends at once, as with no console, even with Space waiting; on the
// console the same run waits and writes the same bytes.
TEST(ClosingPrompt, OutputThatIsNoConsoleEndsTheRunAtOnce) {
  std::string onConsole;
  {
    WorkingFolder folder;
    PutSampleDumps();
    SimSetConsoleInput({{}, {Down(' ', VkSpace, 0x39)}});
    onConsole = RunToolCapture({"f"});
    EXPECT_EQ(SimConsoleWaits(), 1);
    EXPECT_EQ(SimShellOpens(), std::vector<std::string>{"drevix.txt"});
  }
  WorkingFolder folder;
  PutSampleDumps();
  SimSetConsoleInput({{Down(' ', VkSpace, 0x39)}});
  SimSetOutputRedirected();
  int status = -1;
  std::string redirected = RunToolCapture({"f"}, "", &status);
  EXPECT_EQ(redirected, onConsole);
  EXPECT_EQ(SimConsoleWaits(), 0);
  EXPECT_EQ(SimConsoleHandlesOpen(), 0);
  EXPECT_TRUE(SimShellOpens().empty());
  EXPECT_EQ(status, 0);
}

TEST(ClosingPrompt, ModifierAloneThenNothingOpensNothing) {
  WorkingFolder folder;
  PutSampleDumps();
  SimSetConsoleInput({{kShift}});
  RunToolCapture({"f"});
  EXPECT_TRUE(SimShellOpens().empty());
  EXPECT_EQ(SimConsoleWaits(), 1);
}

}  // namespace
