// The shell's "open" verb: the desktop's default viewer through xdg-open,
// started directly (no shell reads the file name). The result follows the
// Windows shell: above 32 on success, else its failure code.
#include <errno.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "standin/win32_api.h"

extern char** environ;

namespace {

enum { ShellOpened = 42 };

HINSTANCE ShellResult(uintptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

bool HasDesktop(void) {
  const char* x11 = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

extern "C" HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR,
                                   LPCSTR, INT) {
  if (!operation || strcmp(operation, "open") != 0 || !file)
    return ShellResult(SE_ERR_NOASSOC);
  if (access(file, F_OK) != 0) return ShellResult(ERROR_FILE_NOT_FOUND);
  if (!HasDesktop()) return ShellResult(SE_ERR_NOASSOC);

  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(file), NULL};
  pid_t viewer;
  if (posix_spawnp(&viewer, program, NULL, NULL, argv, environ) != 0)
    return ShellResult(SE_ERR_NOASSOC);
  int status = 0;
  while (waitpid(viewer, &status, 0) < 0) {
    if (errno != EINTR) return ShellResult(SE_ERR_NOASSOC);
  }
  bool opened = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ShellResult(opened ? ShellOpened : SE_ERR_NOASSOC);
}
