// One run of the tool, from the command line to the closing prompt.
#pragma once

#include "common/run_state.h"

// The exit status of a run.
enum {
  ExitNoFailure = 0,      // no failure message was printed
  ExitFailure = 1,        // a stage, a file, the report or the shell failed
  ExitBadDriveNumber = 2,  // "Error: bad drive number"
  ExitBadCommandLine = 2,  // an unknown option, a misplaced argument, a path
                           // that names no drive
  ExitDriveFailing = 3,    // --details: the health verdict is FAILING, whether
                           // or not a failure message was printed too
  ExitDriveWarning = 4     // --details: the health verdict is WARNING and no
                           // failure message was printed
};

// The exit status of what the run has read so far: ExitDriveFailing when the
// detailed view found the drive FAILING, else ExitFailure when a failure
// message was printed, else ExitDriveWarning when the verdict is WARNING,
// else ExitNoFailure.
int RunExitStatus(void);

// The worse of two exit statuses of drives read in one run, worst first:
// FAILING, a failure, WARNING, none.
int WorseExitStatus(int one, int other);

// The whole run: drive choice, transport choice, report, both stages, and the
// closing prompt; returns the exit status. The command line is read by
// ReadCommandLine (frontend/command_line.h): "/?", "-?", "-h", "/h" as the
// first argument or "--help" anywhere prints the banner and the usage text,
// "--version" the banner alone; an unknown option, a misplaced argument or a
// path that names no drive prints its error and ends with status 2. None of
// them opens a drive.
int RunTool(int argc, char** argv);

// What a bus type makes of the drive: how its ATA commands travel, what kind
// of drive it is, and its label on the drive line. Any bus not listed is a
// drive spoken to natively. A probed bus (SAS, SCSI, Fibre Channel, iSCSI)
// holds SCSI disks and ATA disks behind a translation layer alike.
struct BusRoute {
  unsigned char busType;
  TransportKind transport;
  DriveKindId kind;
  const char* label;
  bool probed;
};
// The route of the bus DriveBusType holds; Transport is set from it afresh,
// whatever an earlier run in the process left. On a probed bus the drive
// DriveNumber names is asked (IsTranslatedAtaDisk): an ATA disk is read as
// ATA ("ATA", over TranslatedAtaTransport), any other is a SCSI disk
// ("SCSI"). In file mode nothing is asked and a probed bus is the native
// route, as before SCSI disks were told apart.
const BusRoute& ChooseTransport(void);

// Turns on FileMode for F/f, SerialInReport for N/n, NoClosingPrompt for Y/y,
// wherever they stand in text. Never turns a flag off.
void ScanOptionLetters(const char* text);

// Reads one line from standard input into line (size bytes, ending in a zero;
// the line end is not kept). The rest of a longer line is read and dropped,
// up to TypedLineReadLimit characters in all: reading stops there, line end
// or not. End of input before any character gives an empty line.
enum { TypedLineReadLimit = 64 * 1024 };
void ReadTypedLine(char* line, int size);
