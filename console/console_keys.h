// The console and the shell, as the closing prompt needs them.
#pragma once

// No key was read: there is no console, or its input ended.
enum { NoKey = -1 };

// Waits, without spinning, until a key press is waiting in the console's own
// input (even when standard input is redirected), then reads every press
// waiting and returns the last value read: the character code, or the scan
// code of an extended key (arrows, function keys). Shift, Ctrl and Alt alone
// do not count. Returns NoKey at once when there is no console, or when
// standard output is no console (a file, a pipe), so nobody sees the prompt.
int WaitForClosingKey(void);

// Asks the shell to open the file with its associated viewer. Returns the
// shell's result: above 32 on success, else the shell's failure code.
unsigned OpenWithDefaultViewer(const char* fileName);
