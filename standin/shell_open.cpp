// The shell's "open" verb: the desktop's default viewer through xdg-open
// where there is a desktop session, else the user's pager ($PAGER, else
// less, else more) on the same terminal. Each is started directly (no shell
// reads the file name). The result follows the Windows shell: above 32 on
// success, else its failure code.
#include <errno.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "standin/win32_api.h"

extern char** environ;

namespace {

enum { ShellOpened = 42, PagerWords = 16, PagerTextBytes = 1024 };

// How a program started for the file ended.
enum Outcome { NotStarted, Failed, Succeeded };

HINSTANCE ShellResult(uintptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

bool IsSet(const char* name) {
  const char* value = getenv(name);
  return value && *value;
}

bool HasDesktop(void) { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

// Starts argv (its program looked up on PATH) and waits for it.
Outcome RunProgram(char** argv) {
  pid_t child;
  if (posix_spawnp(&child, argv[0], NULL, NULL, argv, environ) != 0) return NotStarted;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return Failed;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return NotStarted;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Succeeded : Failed;
}

// The program and its words ("less -R"), split at blanks, then the file.
Outcome RunCommand(const char* command, const char* file) {
  char text[PagerTextBytes];
  snprintf(text, sizeof text, "%s", command);
  char* argv[PagerWords + 2];
  int words = 0;
  for (char* word = strtok(text, " \t"); word && words < PagerWords;
       word = strtok(NULL, " \t"))
    argv[words++] = word;
  if (words == 0) return NotStarted;
  argv[words++] = const_cast<char*>(file);
  argv[words] = NULL;
  return RunProgram(argv);
}

// The pagers in the order they are tried; the first that starts decides.
Outcome RunPager(const char* file) {
  const char* pagers[] = {getenv("PAGER"), "less", "more"};
  for (const char* pager : pagers) {
    if (!pager || !*pager) continue;
    Outcome outcome = RunCommand(pager, file);
    if (outcome != NotStarted) return outcome;
  }
  return NotStarted;
}

}  // namespace

extern "C" HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR,
                                   LPCSTR, INT) {
  if (!operation || strcmp(operation, "open") != 0 || !file)
    return ShellResult(SE_ERR_NOASSOC);
  if (access(file, F_OK) != 0) return ShellResult(ERROR_FILE_NOT_FOUND);
  Outcome outcome = NotStarted;
  if (HasDesktop()) outcome = RunCommand("xdg-open", file);
  if (outcome == NotStarted) outcome = RunPager(file);
  return ShellResult(outcome == Succeeded ? ShellOpened : SE_ERR_NOASSOC);
}
