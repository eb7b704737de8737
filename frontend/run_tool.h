// One run of the tool, from the command line to the closing prompt.
#pragma once

// The whole run: drive choice, transport choice, report, both stages, and the
// closing prompt. Only argv[1] is looked at.
void RunTool(int argc, char** argv);

// Turns on FileMode for F/f, SerialInReport for N/n, NoClosingPrompt for Y/y,
// wherever they stand in text. Never turns a flag off.
void ScanOptionLetters(const char* text);

// Reads one line from standard input into line (size bytes, ending in a zero;
// the line end is not kept). The rest of a longer line is read and dropped;
// end of input before any character gives an empty line.
void ReadTypedLine(char* line, int size);
