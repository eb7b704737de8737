// One run of the tool, from the command line to the closing prompt.
#pragma once

// The exit status of a run.
enum {
  ExitNoFailure = 0,      // no failure message was printed
  ExitFailure = 1,        // a stage, a file, the report or the shell failed
  ExitBadDriveNumber = 2, // "Error: bad drive number"
  ExitDriveFailing = 3    // --details: the health verdict is FAILING, whether
                          // or not a failure message was printed too
};

// The whole run: drive choice, transport choice, report, both stages, and the
// closing prompt; returns the exit status. Only argv[1] is looked at: one of
// "/?", "-?", "-h", "/h", "--help" prints the banner and the usage text,
// "--version" the banner alone, and neither opens a drive.
int RunTool(int argc, char** argv);

// Turns on FileMode for F/f, SerialInReport for N/n, NoClosingPrompt for Y/y,
// wherever they stand in text. Never turns a flag off.
void ScanOptionLetters(const char* text);

// Reads one line from standard input into line (size bytes, ending in a zero;
// the line end is not kept). The rest of a longer line is read and dropped;
// end of input before any character gives an empty line.
void ReadTypedLine(char* line, int size);
