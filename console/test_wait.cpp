#include "console/test_wait.h"

#include "device/platform.h"

namespace {

volatile bool interrupted = false;

// Called on the system's own thread for the console's events (Windows) or
// from the signal (the Linux stand-in): it only marks the run.
BOOL WINAPI MarkInterrupted(DWORD) {
  interrupted = true;
  return TRUE;
}

enum { SecondMilliseconds = 1000 };

}  // namespace

bool ErrorsOnConsole(void) {
  DWORD mode;
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  return errors != INVALID_HANDLE_VALUE && GetConsoleMode(errors, &mode);
}

void StartInterruptWatch(void) {
  interrupted = false;
  SetConsoleCtrlHandler(MarkInterrupted, TRUE);
}

void EndInterruptWatch(void) { SetConsoleCtrlHandler(MarkInterrupted, FALSE); }

bool Interrupted(void) { return interrupted; }

void WaitSeconds(unsigned seconds) {
  for (unsigned i = 0; i < seconds && !interrupted; i++) Sleep(SecondMilliseconds);
}
