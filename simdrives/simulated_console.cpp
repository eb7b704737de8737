#include "simdrives/simulated_console.h"

#include <stdint.h>
#include <string.h>

#include <deque>
#include <functional>

namespace {

const intptr_t kConsoleHandle = 0x5C00;
const intptr_t kOutputHandle = 0x5C01;
const intptr_t kErrorHandle = 0x5C02;

struct ConsoleState {
  bool present = false;
  bool outputRedirected = false;
  std::deque<std::vector<INPUT_RECORD>> batches;  // still to come
  std::deque<INPUT_RECORD> waiting;               // in the input buffer
  int waits = 0;
  int handlesOpen = 0;
  unsigned shellResult = 42;
  std::vector<std::string> shellOpens;
  bool errorsOnConsole = false;
  std::vector<DWORD> sleeps;
  std::function<void(size_t)> onSleep;
  PHANDLER_ROUTINE controlHandler = NULL;
};

ConsoleState& Console() {
  static ConsoleState state;
  return state;
}

bool IsConsole(HANDLE handle) {
  return Console().present && reinterpret_cast<intptr_t>(handle) == kConsoleHandle;
}

void DeliverNextBatch() {
  ConsoleState& console = Console();
  for (const INPUT_RECORD& record : console.batches.front()) console.waiting.push_back(record);
  console.batches.pop_front();
}

}  // namespace

INPUT_RECORD SimKeyEvent(bool down, char character, WORD virtualKey, WORD scanCode) {
  INPUT_RECORD record;
  memset(&record, 0, sizeof record);
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.wVirtualScanCode = scanCode;
  record.Event.KeyEvent.uChar.AsciiChar = character;
  return record;
}

void SimSetConsoleInput(const std::vector<std::vector<INPUT_RECORD>>& batches) {
  ConsoleState& console = Console();
  console.present = true;
  console.batches.assign(batches.begin(), batches.end());
  console.waiting.clear();
  if (!console.batches.empty()) DeliverNextBatch();
}

void SimSetOutputRedirected() { Console().outputRedirected = true; }
int SimConsoleWaits() { return Console().waits; }
int SimConsoleHandlesOpen() { return Console().handlesOpen; }
void SimSetShellResult(unsigned result) { Console().shellResult = result; }
const std::vector<std::string>& SimShellOpens() { return Console().shellOpens; }
void SimResetConsole() { Console() = ConsoleState(); }

void SimSetErrorsOnConsole() { Console().errorsOnConsole = true; }

const std::vector<DWORD>& SimSleeps() { return Console().sleeps; }

void SimOnSleep(const std::function<void(size_t)>& action) { Console().onSleep = action; }

bool SimPressCtrlC() {
  PHANDLER_ROUTINE handler = Console().controlHandler;
  return handler && handler(CTRL_C_EVENT);
}

bool SimCtrlHandlerSet() { return Console().controlHandler != NULL; }

HANDLE SimOpenConsole() {
  if (!Console().present) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Console().handlesOpen++;
  return reinterpret_cast<HANDLE>(kConsoleHandle);
}

bool SimCloseConsole(HANDLE handle) {
  if (!IsConsole(handle) || Console().handlesOpen == 0) return false;
  Console().handlesOpen--;
  return true;
}

extern "C" {

HANDLE WINAPI SimGetStdHandle(DWORD which) {
  if (which == STD_ERROR_HANDLE) return reinterpret_cast<HANDLE>(kErrorHandle);
  if (which != STD_OUTPUT_HANDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(kOutputHandle);
}

// Standing in for the time: each sleep is recorded, and the test's action
// runs with the count of sleeps so far.
void WINAPI SimSleep(DWORD milliseconds) {
  ConsoleState& console = Console();
  console.sleeps.push_back(milliseconds);
  if (console.onSleep) console.onSleep(console.sleeps.size());
}

BOOL WINAPI SimSetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  Console().controlHandler = add ? handler : NULL;
  return TRUE;
}

// The console's input, and standard output while it shows on the console.
BOOL WINAPI SimGetConsoleMode(HANDLE console, LPDWORD mode) {
  if (reinterpret_cast<intptr_t>(console) == kErrorHandle) {
    if (!Console().errorsOnConsole) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    *mode = 0;
    return TRUE;
  }
  const bool output = reinterpret_cast<intptr_t>(console) == kOutputHandle;
  if (output ? !Console().present || Console().outputRedirected : !IsConsole(console)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *mode = 0;
  return TRUE;
}

DWORD WINAPI SimWaitForSingleObject(HANDLE handle, DWORD) {
  ConsoleState& console = Console();
  if (!IsConsole(handle)) return WAIT_FAILED;
  console.waits++;
  if (console.batches.empty()) return WAIT_FAILED;
  DeliverNextBatch();
  return WAIT_OBJECT_0;
}

BOOL WINAPI SimGetNumberOfConsoleInputEvents(HANDLE console, LPDWORD count) {
  if (!IsConsole(console)) return FALSE;
  *count = static_cast<DWORD>(Console().waiting.size());
  return TRUE;
}

BOOL WINAPI SimPeekConsoleInputA(HANDLE console, INPUT_RECORD* buffer, DWORD length, LPDWORD read) {
  if (!IsConsole(console)) return FALSE;
  const std::deque<INPUT_RECORD>& waiting = Console().waiting;
  *read = 0;
  for (; *read < length && *read < waiting.size(); ++*read) buffer[*read] = waiting[*read];
  return TRUE;
}

// Reads what is waiting, or, with nothing waiting, blocks as the platform
// does: here, the next batch arrives at once.
BOOL WINAPI SimReadConsoleInputA(HANDLE console, INPUT_RECORD* buffer, DWORD length, LPDWORD read) {
  if (!IsConsole(console)) return FALSE;
  ConsoleState& state = Console();
  if (state.waiting.empty() && !state.batches.empty()) DeliverNextBatch();
  if (state.waiting.empty()) return FALSE;
  *read = 0;
  for (; *read < length && !state.waiting.empty(); ++*read) {
    buffer[*read] = state.waiting.front();
    state.waiting.pop_front();
  }
  return TRUE;
}

HINSTANCE WINAPI SimShellExecuteA(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, INT) {
  ConsoleState& console = Console();
  console.shellOpens.push_back(file ? file : "");
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(console.shellResult));
}

}  // extern "C"
