// Key presses from the console input buffer, and the shell's "open" verb.
#include "console/console_keys.h"

#include <stdint.h>

#include "device/platform.h"

namespace {

bool IsModifierKey(WORD virtualKey) {
  return virtualKey == VK_SHIFT || virtualKey == VK_CONTROL ||
         virtualKey == VK_MENU || virtualKey == VK_CAPITAL ||
         virtualKey == VK_NUMLOCK || virtualKey == VK_SCROLL ||
         virtualKey == VK_LWIN || virtualKey == VK_RWIN ||
         (virtualKey >= VK_LSHIFT && virtualKey <= VK_RMENU);
}

// A key press counts when it gives a character or is an extended key.
bool CountsAsKeyPress(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return false;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  if (!key.bKeyDown) return false;
  return key.uChar.AsciiChar != 0 || !IsModifierKey(key.wVirtualKeyCode);
}

// The last value a key press reads as: an extended key reads as a prefix
// and then its scan code.
int KeyValue(const KEY_EVENT_RECORD& key) {
  unsigned char character = static_cast<unsigned char>(key.uChar.AsciiChar);
  return character != 0 ? character : key.wVirtualScanCode;
}

// True when a counting key press is next in the input; events before it
// that do not count (key releases, modifiers, mouse, focus) are dropped.
bool KeyPressWaiting(HANDLE console) {
  DWORD events = 0;
  if (!GetNumberOfConsoleInputEvents(console, &events)) return false;
  for (; events > 0; events--) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!PeekConsoleInputA(console, &record, 1, &read) || read == 0) return false;
    if (CountsAsKeyPress(record)) return true;
    if (!ReadConsoleInputA(console, &record, 1, &read)) return false;
  }
  return false;
}

int ReadKeyPress(HANDLE console) {
  INPUT_RECORD record;
  DWORD read = 0;
  if (!ReadConsoleInputA(console, &record, 1, &read) || read == 0) return NoKey;
  return KeyValue(record.Event.KeyEvent);
}

// True when standard output is a console, where someone can read a prompt;
// false for a file, a pipe or no output at all.
bool OutputIsConsole(void) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace

int WaitForClosingKey(void) {
  // A prompt that went to a file or a pipe waits for nobody.
  if (!OutputIsConsole()) return NoKey;
  HANDLE console = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_EXISTING, 0, NULL);
  if (console == INVALID_HANDLE_VALUE) return NoKey;
  int key = NoKey;
  DWORD mode = 0;
  if (GetConsoleMode(console, &mode)) {
    bool waiting = KeyPressWaiting(console);
    while (!waiting && WaitForSingleObject(console, INFINITE) == WAIT_OBJECT_0)
      waiting = KeyPressWaiting(console);
    while (waiting) {
      int value = ReadKeyPress(console);
      if (value == NoKey) break;
      key = value;
      waiting = KeyPressWaiting(console);
    }
  }
  CloseHandle(console);
  return key;
}

unsigned OpenWithDefaultViewer(const char* fileName) {
  HINSTANCE result = ShellExecuteA(NULL, "open", fileName, NULL, NULL, SW_SHOW);
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(result));
}
