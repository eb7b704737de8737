// The simulated console and shell that tests put behind the closing prompt's
// calls: console input that arrives in batches, and a shell whose open verb
// gives the result the test chose.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "device/platform.h"

// A key event: down or up, the character it gives (0 for none), the virtual
// key code and the scan code.
INPUT_RECORD SimKeyEvent(bool down, char character, WORD virtualKey, WORD scanCode);

// Gives the run a console ("CONIN$" opens). The first batch is waiting when
// it opens; each wait on the console delivers the next batch. A wait with no
// batch left fails, as when the console goes away, so no test hangs.
void SimSetConsoleInput(const std::vector<std::vector<INPUT_RECORD>>& batches);
// Standard output goes to a file or a pipe instead of the console (it goes
// to the console while there is one, at start).
void SimSetOutputRedirected();
// Waits made on the console, and console handles open right now.
int SimConsoleWaits();
int SimConsoleHandlesOpen();

// The result the shell's open verb returns (42, a success, at start), and
// the files it was asked to open, in order.
void SimSetShellResult(unsigned result);
const std::vector<std::string>& SimShellOpens();

// Standard error goes to the console (to a file or a pipe at start).
void SimSetErrorsOnConsole();
// The waits (Sleep) the run made, in milliseconds: no time passes. action,
// when set, runs after each with the count of waits so far.
const std::vector<DWORD>& SimSleeps();
void SimOnSleep(const std::function<void(size_t)>& action);
// Ctrl-C pressed: the handler the run set with SetConsoleCtrlHandler is
// called with CTRL_C_EVENT; false when none is set (the process would end).
bool SimPressCtrlC();
bool SimCtrlHandlerSet();

// Forgets the console, its input and the shell's record (SimReset calls it).
void SimResetConsole();

// Inside the simulated stack: "CONIN$" opened and closed.
HANDLE SimOpenConsole();
bool SimCloseConsole(HANDLE handle);
