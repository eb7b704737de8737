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
// takes. An NVMe drive whose Identify Controller says it runs self-tests
// gets Device Self-test (code 1, 2, Fh), where the system has a request
// for it ("not supported on this system" on standard error otherwise). A
// drive that refuses it: its answer in words, ExitFailure. With --wait the
// run follows the test (the ATA status byte, the NVMe self-test log) every
// 5 seconds, shows the progress on standard error, then the log's entry
// and its verdict; Ctrl-C aborts the test on the drive first. pathDrive is the drive the argument names by its path, or
// DrivePathNone. Returns the exit status.
int RunSelfTest(const CommandLine& line, int pathDrive);
