// A --test run: the drive's own self-test started (short or extended) or
// aborted, and nothing else: no stage, no report, no dump file, no prompt.
#pragma once

#include "frontend/command_line.h"

// The run of a command line with --test (or --wait): checks that it names
// one drive and no other option than --wait ("Error: ..." and
// ExitBadCommandLine otherwise), then sends the request. An ATA drive gets
// SMART EXECUTE OFF-LINE IMMEDIATE in off-line mode (01h short, 02h
// extended, 7Fh abort; never the captive forms, which hold the drive until
// the test ends); started, the run prints how long the drive says the test
// takes. A drive that refuses it: its answer in words, ExitFailure. An
// NVMe drive: "not supported on this system" on standard error,
// ExitFailure. pathDrive is the drive the argument names by its path, or
// DrivePathNone. Returns the exit status.
int RunSelfTest(const CommandLine& line, int pathDrive);
