// The console input buffer over the controlling terminal. While the console
// is open the terminal gives every byte at once and without echo; the bytes
// are read as key presses: characters, and the escape sequences of arrows,
// editing and function keys as extended keys with their PC scan codes.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "standin/standin_parts.h"

namespace {

enum { QueueSlots = 64, ReadChunk = 32, Escape = 0x1B };

// Signals that end the process; the terminal is restored before they do.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct ConsoleState {
  int fd = -1;
  termios saved;
  bool ended = false;  // the terminal hung up or its input ended
  INPUT_RECORD queue[QueueSlots];
  int head = 0;
  int count = 0;
};
ConsoleState console;

// Escape sequences (after ESC) of the keys that read as extended keys.
struct ExtendedKey {
  const char* sequence;
  WORD virtualKey;
  WORD scanCode;
};
const ExtendedKey kExtendedKeys[] = {
    {"[A", 0x26, 72}, {"OA", 0x26, 72},     // up
    {"[B", 0x28, 80}, {"OB", 0x28, 80},     // down
    {"[C", 0x27, 77}, {"OC", 0x27, 77},     // right
    {"[D", 0x25, 75}, {"OD", 0x25, 75},     // left
    {"[H", 0x24, 71}, {"OH", 0x24, 71}, {"[1~", 0x24, 71},  // home
    {"[F", 0x23, 79}, {"OF", 0x23, 79}, {"[4~", 0x23, 79},  // end
    {"[2~", 0x2D, 82}, {"[3~", 0x2E, 83},   // insert, delete
    {"[5~", 0x21, 73}, {"[6~", 0x22, 81},   // page up, page down
    {"OP", 0x70, 59}, {"OQ", 0x71, 60}, {"OR", 0x72, 61}, {"OS", 0x73, 62},
    {"[15~", 0x74, 63}, {"[17~", 0x75, 64}, {"[18~", 0x76, 65},
    {"[19~", 0x77, 66}, {"[20~", 0x78, 67}, {"[21~", 0x79, 68},
    {"[23~", 0x7A, 87}, {"[24~", 0x7B, 88},  // F11, F12
};

void RestoreTerminal(void) {
  if (console.fd >= 0) tcsetattr(console.fd, TCSANOW, &console.saved);
}

// A signal that ends the process while the prompt waits must not leave the
// terminal without echo.
void RestoreAndReraise(int signal) {
  RestoreTerminal();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void Enqueue(char character, WORD virtualKey, WORD scanCode) {
  if (console.count == QueueSlots) return;
  INPUT_RECORD& record = console.queue[(console.head + console.count++) % QueueSlots];
  memset(&record, 0, sizeof record);
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.wVirtualScanCode = scanCode;
  record.Event.KeyEvent.uChar.AsciiChar = character;
}

// Length of the escape sequence at bytes (after ESC): up to its final byte.
size_t SequenceLength(const char* bytes, size_t length) {
  if (length < 2 || (bytes[0] != '[' && bytes[0] != 'O')) return 0;
  for (size_t i = 1; i < length; i++)
    if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) return i + 1;
  return 0;
}

void EnqueueBytes(const char* bytes, size_t length) {
  for (size_t i = 0; i < length; i++) {
    size_t sequence = bytes[i] == Escape ? SequenceLength(bytes + i + 1, length - i - 1) : 0;
    if (sequence == 0) {
      char c = bytes[i];
      WORD virtualKey = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<unsigned char>(c);
      Enqueue(c, virtualKey, 0);
      continue;
    }
    WORD virtualKey = 0xFF, scanCode = 0;  // a key this table does not know
    for (const ExtendedKey& key : kExtendedKeys) {
      if (strlen(key.sequence) == sequence &&
          memcmp(key.sequence, bytes + i + 1, sequence) == 0) {
        virtualKey = key.virtualKey;
        scanCode = key.scanCode;
      }
    }
    Enqueue(0, virtualKey, scanCode);
    i += sequence;
  }
}

// Reads what the terminal holds into the queue; waits up to timeout ms
// (-1: until something arrives). False once the terminal has ended.
bool FillQueue(int timeout) {
  while (!console.ended) {
    pollfd wait = {console.fd, POLLIN, 0};
    int ready = poll(&wait, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return true;
    if (ready < 0 || !(wait.revents & POLLIN)) {
      console.ended = true;
      break;
    }
    char bytes[ReadChunk];
    ssize_t got = read(console.fd, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      console.ended = true;
      break;
    }
    EnqueueBytes(bytes, static_cast<size_t>(got));
    return true;
  }
  return false;
}

bool IsConsole(HANDLE handle) {
  if (HandleDescriptor(handle, HandleConsole) >= 0) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

}  // namespace

int OpenConsoleInput(DWORD* error) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw;
  if (fd < 0 || console.fd >= 0 || tcgetattr(fd, &raw) != 0) {
    if (fd >= 0) close(fd);
    *error = ERROR_INVALID_HANDLE;  // no console attached
    return -1;
  }
  console = ConsoleState();
  console.fd = fd;
  console.saved = raw;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  for (int signal : kEndingSignals) ::signal(signal, RestoreAndReraise);
  tcsetattr(fd, TCSANOW, &raw);
  return fd;
}

void CloseConsoleInput(int fd) {
  RestoreTerminal();
  for (int signal : kEndingSignals) ::signal(signal, SIG_DFL);
  close(fd);
  console.fd = -1;
}

extern "C" {

BOOL GetConsoleMode(HANDLE handle, LPDWORD mode) {
  // A standard stream is a console when it is a terminal.
  const int stream = StandardStreamDescriptor(handle);
  if (stream >= 0 && !isatty(stream)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (stream < 0 && !IsConsole(handle)) return FALSE;
  *mode = 0;  // no line input, no echo
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  if (!IsConsole(handle)) return WAIT_FAILED;
  int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(milliseconds);
  if (console.count == 0 && !FillQueue(timeout)) return WAIT_FAILED;
  return WAIT_OBJECT_0;
}

BOOL GetNumberOfConsoleInputEvents(HANDLE handle, LPDWORD count) {
  if (!IsConsole(handle)) return FALSE;
  FillQueue(0);
  *count = console.count;
  return TRUE;
}

BOOL PeekConsoleInputA(HANDLE handle, INPUT_RECORD* buffer, DWORD length,
                       LPDWORD read) {
  if (!IsConsole(handle)) return FALSE;
  FillQueue(0);
  *read = 0;
  for (; *read < length && *read < static_cast<DWORD>(console.count); (*read)++)
    buffer[*read] = console.queue[(console.head + *read) % QueueSlots];
  return TRUE;
}

BOOL ReadConsoleInputA(HANDLE handle, INPUT_RECORD* buffer, DWORD length,
                       LPDWORD read) {
  if (!IsConsole(handle)) return FALSE;
  *read = 0;
  while (console.count == 0)
    if (!FillQueue(-1)) return FALSE;
  for (; *read < length && console.count > 0; (*read)++) {
    buffer[*read] = console.queue[console.head];
    console.head = (console.head + 1) % QueueSlots;
    console.count--;
  }
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // extern "C"

namespace {

PHANDLER_ROUTINE controlHandler = NULL;

void CallControlHandler(int signal) {
  if (controlHandler) controlHandler(signal == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT);
}

}  // namespace

extern "C" BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  controlHandler = add ? handler : NULL;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = add ? CallControlHandler : SIG_DFL;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGINT, &action, NULL) == 0 && sigaction(SIGTERM, &action, NULL) == 0;
}
