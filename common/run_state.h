// The run's state: every module-level value the tool keeps between calls, in
// one place. Each line says what the value holds and who writes it; anything
// not listed writes it nowhere. A process starts with the values below, and
// ResetRunState brings them back, so tests begin each case as a fresh
// process would.
#pragma once

#include <stdio.h>


// Settings the run flow (RunTool, ScanOptionLetters, the typed line) fixes
// before the first stage; the stages read them.
extern bool FileMode;        // F: read the dump files instead of the drive
extern bool SerialInReport;  // N: the serial number goes into the report
extern bool NoClosingPrompt; // Y: end without the closing prompt
extern int DriveNumber;      // the physical drive examined
// --details: the SMART stage also reads the thresholds and the drive's own
// verdict (ATA) and shows the detailed view with a health verdict.
extern bool DetailedView;

// --json: the run writes one JSON document and nothing else. Set by the run
// flow before the first stage; read by the output (common/output.h: nothing
// printed, the failure messages kept), the block steps (no dump file
// written) and the run flow (no report, no prompt).
extern bool JsonOutput;
// With JsonOutput: each failure message of the drive being read, as the
// console would have printed it (line end included), in order. Appended by
// PrintFailure and EchoFailure, cleared by the run flow before each drive,
// read by the JSON document. A drive's run prints a handful at most; any
// past MostKeptFailures are not kept.
enum { MostKeptFailures = 16, KeptFailureBytes = 256 };
struct KeptFailures {
  int count;
  char text[MostKeptFailures][KeptFailureBytes];
};
extern KeptFailures CapturedFailures;

extern const char* const ToolVersion;  // printed in the banner and the report

// True once the run printed a failure message: set by PrintFailure and
// EchoFailure (common/output.h), cleared by RunTool at its start, read by
// RunTool for the exit status.
extern bool RunFailed;

// The health verdict the detailed view gave the drive, as a HealthVerdict
// (stages/health_verdict.h), or NoDriveVerdict while it gave none: set by
// the SMART stage, cleared by the run flow before each drive, read by the
// run flow for the exit status (RunExitStatus).
enum { NoDriveVerdict = -1 };
extern int DriveVerdict;

// Console text is flushed at the end of every print (on, as a process
// starts) or held until FlushConsole (common/output.h): set by the run flow
// from whether standard output is a console, read by the output.
extern bool ConsoleFlushedEachPrint;

// The open report "drevix.txt", or NULL: written by UseReportLog and
// CloseReportLog, read by Echo and Report.
extern FILE* ReportLog;

// How ATA commands reach the drive for the whole run: set by the run flow
// from DriveBusType (reset to TransportAta first), read by the dispatch
// (AtaCommandIn, AtaCommandNoData). Held in an int, so a value no transport
// answers to is still a value the dispatch can turn down.
enum TransportKind : int {
  TransportAta = 0,  // native ATA pass-through
  TransportUsb = 1   // wrapped in SCSI ATA PASS-THROUGH (12), or (16) where a
                     // USB bridge refuses the 12-byte command
};
extern TransportKind Transport;

// Which blocks the run reads and decodes: set by ChooseDriveKind (from the
// dump pair in file mode, from the bus in drive mode), read by the stages.
enum DriveKindId : int {
  DriveAta = 0,  // IDENTIFY DEVICE and SMART READ DATA through Transport
  DriveNvme = 1,  // Identify Controller and Namespace, the health log
  DriveScsi = 2   // INQUIRY, READ CAPACITY, LOG SENSE and the rest: a SCSI
                  // disk's own commands (ScsiCommandIn)
};
extern DriveKindId DriveKind;

// The USB transport sends ATA PASS-THROUGH (16) only: set by it once a bridge
// refused the 12-byte command as unknown, read by it for every command after.
extern bool SatUsesCdb16;

// Bus type the storage stack reported for the chosen drive (0 until then):
// written by QueryBusType, read by the run flow.
extern unsigned char DriveBusType;

// The system's version record and the native request chosen from it: both
// written by SelectPassThroughMethod; the record read by the native and the
// NVMe transports (no request before Windows 2000, no NVMe query before
// Windows 10), UseAtaPassThrough by the native transport (on for
// IOCTL_ATA_PASS_THROUGH, off for IOCTL_IDE_PASS_THROUGH).
// The record's type is the platform's OSVERSIONINFOEXA (device/platform.h);
// only its name is needed here, so the stages never see the platform.
struct _OSVERSIONINFOEXA;
extern _OSVERSIONINFOEXA VersionRecord;
extern bool UseAtaPassThrough;

// Every value above back to its start value; an open report is closed.
void ResetRunState(void);
