// The closing prompt of the real program on a real terminal: keys typed at
// the prompt or ahead of it, the viewer the shell's open verb starts, an idle
// wait, and a run without any terminal.
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

const char kClosing[] = "Press any key to exit or Space to open full text report\n";

struct PromptRun {
  std::string output;       // the terminal's text, line ends as "\n"
  std::string viewerCalls;  // the arguments the viewer was started with
  double cpuSeconds = 0;    // user and system time of the whole run
  bool waited = false;      // still running when the keys at the prompt came
  bool exited = false;      // ended by itself before the test gave up
  int status = -1;          // its exit status, once it exited
};

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Reads the terminal until `until` shows up (empty: until it closes) or the
// time runs out.
void ReadTerminal(int terminal, std::string& output, const std::string& until, double seconds) {
  double end = Now() + seconds;
  while (Now() < end) {
    if (!until.empty() && output.find(until) != std::string::npos) return;
    pollfd wait = {terminal, POLLIN, 0};
    if (poll(&wait, 1, 50) <= 0) continue;
    char bytes[512];
    ssize_t got = read(terminal, bytes, sizeof bytes);
    if (got <= 0) return;  // the program closed the terminal
    for (ssize_t i = 0; i < got; i++)
      if (bytes[i] != '\r') output += bytes[i];
  }
}

// A stand-in viewer on PATH that notes how it was started.
// The same for the pager ("pager") and one that fails ("failing-pager").
std::string MakeViewer(const std::string& folder) {
  std::string bin = folder + "/bin";
  MakeFolder(bin);
  const std::string note = "printf '%s\\n' \"$@\" >> \"" + folder + "/viewer-calls\"\n";
  const struct {
    const char* name;
    std::string script;
  } programs[] = {{"xdg-open", note},
                  {"pager", "printf 'paged:' >> \"" + folder + "/viewer-calls\"\n" + note},
                  {"failing-pager", "exit 3\n"}};
  for (const auto& program : programs) {
    WriteWholeFile(bin + "/" + program.name, "#!/bin/sh\n" + program.script);
    chmod((bin + "/" + program.name).c_str(), 0755);
  }
  return bin;
}

// Where the pager comes from in a run without a desktop.
enum Pagers {
  SystemPagers,  // PATH holds the system's folders (less, more)
  NoPager,       // PATH holds the stand-in viewer's folder alone, no $PAGER
};

// Runs the program in file mode on a terminal of its own: ahead is typed
// while it starts, atPrompt once the closing prompt shows, after idle seconds.
PromptRun RunOnTerminal(const std::string& ahead, const std::string& atPrompt,
                        bool desktop = true, double idle = 0, Pagers pagers = SystemPagers,
                        const char* pager = nullptr) {
  WorkingFolder folder;
  std::string bin = MakeViewer(folder.path());
  if (pager) PutSampleDumps();  // a run without a failure: its status is the open's
  PromptRun run;
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    setenv("PATH", (pagers == NoPager ? bin : bin + ":/usr/bin:/bin").c_str(), 1);
    if (pagers == NoPager) unsetenv("PAGER");
    if (pager) setenv("PAGER", (bin + "/" + pager).c_str(), 1);
    if (desktop) setenv("DISPLAY", ":99", 1); else unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execl(DREVIX_PROGRAM, "drevix", "f", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (!ahead.empty()) {
    EXPECT_EQ(write(terminal, ahead.data(), ahead.size()), static_cast<ssize_t>(ahead.size()));
  }
  ReadTerminal(terminal, run.output, kClosing, 10);
  usleep(static_cast<useconds_t>((idle > 0 ? idle : 0.1) * 1e6));
  int status = 0;
  rusage usage = {};
  pid_t ended = wait4(child, &status, WNOHANG, &usage);
  run.waited = ended == 0;
  run.exited = ended == child;
  if (!atPrompt.empty()) {
    EXPECT_EQ(write(terminal, atPrompt.data(), atPrompt.size()), static_cast<ssize_t>(atPrompt.size()));
  }
  ReadTerminal(terminal, run.output, "", 10);
  for (int tries = 0; tries < 100 && !run.exited; tries++) {
    run.exited = wait4(child, &status, WNOHANG, &usage) == child;
    if (!run.exited) usleep(20000);
  }
  if (!run.exited) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(terminal);
  if (run.exited && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                   usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  run.viewerCalls = ReadWholeFile(folder.path() + "/viewer-calls");
  return run;
}

TEST(ClosingPrompt, SpaceOpensTheReport) {
  PromptRun run = RunOnTerminal("", " ");
  EXPECT_TRUE(run.waited);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.viewerCalls, "drevix.txt\n");
  EXPECT_EQ(run.output.substr(run.output.size() - strlen(kClosing)), kClosing);
}

TEST(ClosingPrompt, OtherKeysEndTheRun) {
  for (const char* key : {"x", "\n", "\x1b[A", "\x1bOP", "\x1b[15~"}) {
    PromptRun run = RunOnTerminal("", key);
    EXPECT_TRUE(run.waited) << key;
    EXPECT_TRUE(run.exited) << key;
    EXPECT_EQ(run.viewerCalls, "") << key;
  }
}

TEST(ClosingPrompt, KeysTypedAheadEndingInSpaceOpenTheReport) {
  PromptRun run = RunOnTerminal("ab ", "");
  EXPECT_FALSE(run.waited);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.viewerCalls, "drevix.txt\n");
}

TEST(ClosingPrompt, LastOfTheWaitingKeysDecides) {
  PromptRun run = RunOnTerminal("", " q");
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.viewerCalls, "");
}

TEST(ClosingPrompt, ReportsAViewerThatCannotBeStarted) {
  PromptRun run = RunOnTerminal("", " ", /*desktop=*/false, 0, NoPager);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.viewerCalls, "");
  EXPECT_NE(run.output.find(std::string(kClosing) + "Open report report file error: 31\n"),
            std::string::npos)
      << run.output;
}

// Without a desktop, Space pages the report on the terminal: $PAGER first,
// its words split (no shell), and the run's status is that of a good open.
TEST(ClosingPrompt, WithoutADesktopSpacePagesTheReport) {
  PromptRun run = RunOnTerminal("", " ", /*desktop=*/false, 0, NoPager, "pager");
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.viewerCalls, "paged:drevix.txt\n");
  EXPECT_EQ(run.output.find("Open report report file error"), std::string::npos) << run.output;
  EXPECT_EQ(run.status, 0);

  run = RunOnTerminal("", " ", /*desktop=*/false, 0, NoPager, "pager -R");
  EXPECT_EQ(run.viewerCalls, "paged:-R\ndrevix.txt\n");
  EXPECT_EQ(run.status, 0);
}

TEST(ClosingPrompt, APagerThatFailsIsReported) {
  PromptRun run = RunOnTerminal("", " ", /*desktop=*/false, 0, NoPager, "failing-pager");
  EXPECT_TRUE(run.exited);
  EXPECT_NE(run.output.find(std::string(kClosing) + "Open report report file error: 31\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 1);
}

// The real pager in a tmux session with no desktop variables and no $PAGER:
// less shows the report on the program's terminal, q ends it, and the run
// ends with status 0.
std::string Tmux(const std::string& socket, const std::string& command) {
  std::string line = "tmux -S '" + socket + "' " + command + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(line.c_str(), "r")) {
    char bytes[4096];
    size_t got;
    while ((got = fread(bytes, 1, sizeof bytes, pipe)) > 0) out.append(bytes, got);
    pclose(pipe);
  }
  return out;
}

bool WaitFor(const std::function<bool()>& ready, double seconds) {
  for (double end = Now() + seconds; Now() < end; usleep(50000))
    if (ready()) return true;
  return false;
}

TEST(ClosingPrompt, LessPagesTheReportInTmux) {
  if (system("command -v tmux >/dev/null && command -v less >/dev/null") != 0)
    GTEST_SKIP() << "tmux or less missing";
  WorkingFolder folder;
  PutSampleDumps();
  const std::string socket = folder.path() + "/tmux.sock";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u PAGER PATH=/usr/bin:/bin '" +
                              std::string(DREVIX_PROGRAM) + "' f; echo $? > '" + folder.path() +
                              "/status'; sleep 30";
  Tmux(socket, "new-session -d -x 100 -y 40 -c '" + folder.path() + "' \"" + command + "\"");
  auto pane = [&] { return Tmux(socket, "capture-pane -p"); };
  EXPECT_TRUE(WaitFor([&] { return pane().find("Space to open full text report") != std::string::npos; }, 10))
      << pane();
  Tmux(socket, "send-keys Space");
  // less holds the screen: the report's lines, from the version line on,
  // and no longer the prompt.
  EXPECT_TRUE(WaitFor([&] {
    std::string shown = "\n" + pane();
    return shown.find("\nv0.6a\nDrive: 0(ATA)\n") != std::string::npos &&
           shown.find("Press any key") == std::string::npos;
  }, 10)) << pane();
  Tmux(socket, "send-keys q");
  EXPECT_TRUE(WaitFor([&] { return FileExists(folder.path() + "/status"); }, 10)) << pane();
  Tmux(socket, "kill-server");
  EXPECT_EQ(ReadWholeFile(folder.path() + "/status"), "0\n");
}

TEST(ClosingPrompt, WaitsWithoutSpendingTime) {
  PromptRun run = RunOnTerminal("", "x", true, /*idle=*/1.5);
  EXPECT_TRUE(run.waited);
  EXPECT_TRUE(run.exited);
  EXPECT_LT(run.cpuSeconds, 0.1) << "the prompt spins while it waits";
}

// On a terminal, with standard output sent to a file or a pipe: nobody sees
// the prompt, so the run writes it there and ends at once, no key typed. On
// the terminal itself the same run writes the same bytes and waits.
TEST(ClosingPrompt, OutputElsewhereThanTheTerminalDoesNotWait) {
  PromptRun onTerminal = RunOnTerminal("", "x");
  EXPECT_TRUE(onTerminal.waited);
  for (bool pipeOutput : {false, true}) {
    WorkingFolder folder;  // no dump files, as in the terminal's run
    int pipeEnds[2] = {-1, -1};
    if (pipeOutput && pipe(pipeEnds) != 0) abort();
    int terminal = -1;
    const double start = Now();
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
      int output = pipeOutput ? pipeEnds[1] : open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(output, 1);
      execl(DREVIX_PROGRAM, "drevix", "f", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string written;
    if (pipeOutput) {
      close(pipeEnds[1]);
      ReadTerminal(pipeEnds[0], written, "", 10);  // until the program closes it
      close(pipeEnds[0]);
    }
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0 && Now() - start < 10) usleep(10000);
    const bool ended = Now() - start < 10;
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    close(terminal);
    if (!pipeOutput) written = ReadWholeFile("out.txt");
    EXPECT_TRUE(ended) << (pipeOutput ? "pipe" : "file") << ": the prompt waited";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == onTerminal.status)
        << (pipeOutput ? "pipe" : "file");
    EXPECT_EQ(written, onTerminal.output) << (pipeOutput ? "pipe" : "file");
  }
}

TEST(ClosingPrompt, EndsAtOnceWithoutATerminal) {
  WorkingFolder folder;
  PutSampleDumps();  // a run without a failure, so its status is 0
  double start = Now();
  pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal
    int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, 0);
    dup2(nothing, 1);
    execl(DREVIX_PROGRAM, "drevix", "f", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0 && Now() - start < 10) usleep(10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(Now() - start, 5.0);
}

}  // namespace

#endif
