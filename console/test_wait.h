// What --test --wait needs of the console: whether standard error is one
// (for the progress bar), waiting a whole second at a time, and Ctrl-C
// caught while the run follows a test, so the test can be aborted on the
// drive before the program ends.
#pragma once

// True when standard error is a console (a terminal), not a file or pipe.
bool ErrorsOnConsole(void);

// From StartInterruptWatch until EndInterruptWatch, Ctrl-C (Ctrl-Break, a
// console closing) only marks the run as interrupted; Interrupted tells.
void StartInterruptWatch(void);
void EndInterruptWatch(void);
bool Interrupted(void);

// Waits the seconds, a second at a time; returns early once interrupted.
void WaitSeconds(unsigned seconds);
