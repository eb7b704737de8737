// The run flow: options and drive number from the command line or the
// prompt, the transport and the kind of drive from the drive's bus, the
// report around the two stages, and the closing prompt that can open the
// report.
#include "frontend/run_tool.h"

#include <stdio.h>
#include <string.h>

#include "common/number_text.h"
#include "common/output.h"
#include "common/run_state.h"
#include "console/console_keys.h"
#include "device/drive_access.h"
#include "device/folder_file.h"
#include "frontend/command_line.h"
#include "frontend/json_run.h"
#include "frontend/self_test_run.h"
#include "stages/drive_database.h"
#include "stages/failure_causes.h"
#include "stages/health_verdict.h"
#include "stages/stages.h"

namespace {

const char kReportFile[] = "drevix.txt";

enum { TypedLineBytes = 128, HighestTypedDrive = 99, SpaceKey = 32 };

// The statuses of drives read in one run, the worst first: a script that
// reads several drives hears of a failing one before a failed read, and of
// a failed read before a warning.
const int kExitStatusesWorstFirst[] = {ExitDriveFailing, ExitFailure, ExitDriveWarning,
                                       ExitNoFailure};

const BusRoute kNativeRoute = {0, TransportAta, DriveAta, "ATA", false};
// The buses of SCSI disks are probed (IsTranslatedAtaDisk): an ATA disk behind
// a translation layer takes kTranslatedAtaRoute instead.
const BusRoute kBusRoutes[] = {{DriveBusUsb, TransportUsb, DriveAta, "USB", false},
                               {DriveBusNvme, TransportAta, DriveNvme, "NVMe", false},
                               {DriveBusScsi, TransportAta, DriveScsi, "SCSI", true},
                               {DriveBusFibre, TransportAta, DriveScsi, "SCSI", true},
                               {DriveBusIscsi, TransportAta, DriveScsi, "SCSI", true},
                               {DriveBusSas, TransportAta, DriveScsi, "SCSI", true}};
const BusRoute kTranslatedAtaRoute = {0, TranslatedAtaTransport, DriveAta, "ATA", false};

const char kUsage[] =
    "\n"
    "Usage: drevix [NUMBER][F][N][Y]\n"
    "       drevix PATH [LETTERS]\n"
    "  NUMBER  the physical drive to read; without an argument the drives are\n"
    "          listed and the number is typed at the prompt\n"
    "  F       read id.bin and smart.bin of an earlier run instead of the drive\n"
    "  N       put the serial number into the report\n"
    "  Y       end without the closing prompt\n"
    "Letters go in any order and case, after the number or alone (\"1ny\").\n"
    "PATH is a whole disk by its path or name: \\\\.\\PhysicalDriveN or\n"
    "PhysicalDriveN on Windows; /dev/sdX, /dev/nvmeXnY, a link to one, or the\n"
    "bare name (sdb, nvme0n1) on Linux; its letters come as a second argument\n"
    "(\"/dev/sdb ny\").\n"
    "Options, anywhere on the line:\n"
    "  --details  attribute names, worst values, thresholds, temperature, hours\n"
    "             and a health verdict (ATA drives are also sent READ ATTRIBUTE\n"
    "             THRESHOLDS and RETURN STATUS; thresh.bin is written too)\n"
    "  --json     one JSON document on standard output and nothing else (no\n"
    "             dump files, no report, no prompt), read as with --details;\n"
    "             without a drive argument every listed drive, with N the\n"
    "             serial numbers\n"
    "  --drivedb FILE  the drive database (smartmontools' drivedb.h) naming the\n"
    "             attributes and their units, with --details or --json; without\n"
    "             it the installed one is read, where there is one\n"
    "  --no-drivedb  no drive database: the common attribute names\n"
    "  --test T   start the drive's own self-test, T short or long, or abort\n"
    "             the running one (T abort); nothing else is read or written\n"
    "  --wait     with --test: follow the test to its end, then show its result\n"
    "  --help     this text\n"
    "  --version  the banner alone\n"
    "Written in the current folder: id.bin and smart.bin (the drive's IDENTIFY\n"
    "and SMART blocks) and drevix.txt (the report, appended to).\n"
    "Reading a drive needs administrator rights.\n"
    "Exit status: 0 no failure, 1 a failure was reported, 2 bad drive number\n"
    "or command line, 3 the health verdict is FAILING, 4 it is WARNING (with\n"
    "--details or --json; for every drive the worst of them: 3, 1, 4, 0).\n";

// Lists the drives and reads the typed line: a drive number and option
// letters. False for a number outside 0 to 99, which ends the run.
bool AskForDrive(void) {
  if (ListDrives() == 0) ExplainEmptyDriveList();
  Print("Please select drive number:");
  FlushConsole();
  char line[TypedLineBytes];
  ReadTypedLine(line, sizeof line);
  DriveNumber = TextToInt(line);
  if (DriveNumber < 0 || DriveNumber > HighestTypedDrive) {
    Print("Error: bad drive number\n");
    return false;
  }
  ScanOptionLetters(line);
  return true;
}

void ClosingPrompt(void) {
  Print("\nPress any key to exit or Space to open full text report\n");
  FlushConsole();
  if (WaitForClosingKey() != SpaceKey) return;
  unsigned result = OpenWithDefaultViewer(kReportFile);
  if (result <= 32) PrintFailure("Open report report file error: %u\n", result);
}

}  // namespace

const BusRoute& ChooseTransport(void) {
  const BusRoute* route = &kNativeRoute;
  for (const BusRoute& entry : kBusRoutes)
    if (DriveBusType == entry.busType) route = &entry;
  // Only a drive is probed. File mode takes the kind from the dump files and
  // sends nothing: its drive line stays the native route's, as it always was.
  if (route->probed && FileMode) route = &kNativeRoute;
  if (route->probed && IsTranslatedAtaDisk(DriveNumber)) route = &kTranslatedAtaRoute;
  Transport = route->transport;
  return *route;
}

int RunExitStatus(void) {
  if (DriveVerdict == HealthFailing) return ExitDriveFailing;
  if (RunFailed) return ExitFailure;
  return DriveVerdict == HealthWarning ? ExitDriveWarning : ExitNoFailure;
}

int WorseExitStatus(int one, int other) {
  for (int status : kExitStatusesWorstFirst)
    if (one == status || other == status) return status;
  return one;
}

void ScanOptionLetters(const char* text) {
  if (strpbrk(text, "Ff")) FileMode = true;
  if (strpbrk(text, "Nn")) SerialInReport = true;
  if (strpbrk(text, "Yy")) NoClosingPrompt = true;
}

void ReadTypedLine(char* line, int size) {
  int length = 0;
  int c;
  // A stream with no line end (/dev/zero, a binary file) is not read to its
  // end: nobody types TypedLineReadLimit characters on one line.
  for (long read = 0; read < TypedLineReadLimit && (c = getchar()) != EOF && c != '\n'; read++)
    if (length < size - 1) line[length++] = static_cast<char>(c);
  line[length] = '\0';
}

namespace {

// A command line that asks for no run: the usage text, the banner alone, or
// an error. Returns the exit status, or -1 when the run goes on.
int AnswerWithoutRun(const CommandLine& line) {
  switch (line.request) {
    case RequestHelp:
      Print("%s", kUsage);
      return ExitNoFailure;
    case RequestVersion:
      return ExitNoFailure;
    case RequestUnknownOption:
      Print("Error: unknown option %s\n%s", line.offending, kUsage);
      return ExitBadCommandLine;
    case RequestMissingValue:
      Print("Error: %s needs a FILE\n%s", line.offending, kUsage);
      return ExitBadCommandLine;
    case RequestBadTestType:
      Print("Error: --test takes short, long or abort, not \"%s\"\n%s", line.offending, kUsage);
      return ExitBadCommandLine;
    case RequestRun:
      break;
  }
  return -1;
}

// A drive argument that names no drive to read: its error line, with the
// usage text after it where asked; with --json the document holds the line.
int RefuseDriveArgument(const char* error, bool withUsage) {
  if (JsonOutput)
    JsonRefusal(error, ExitBadCommandLine);
  else
    Print("%s%s", error, withUsage ? kUsage : "");
  return ExitBadCommandLine;
}

// The drive of a --json run into *drive: the drive the path names, or the
// argument's number. NULL for every listed drive: no drive argument, or
// option letters alone.
const int* JsonDrive(const CommandLine& line, int pathDrive, int* drive) {
  if (pathDrive >= 0) {
    *drive = pathDrive;
    return drive;
  }
  if (!line.drive || IsLettersArgument(line.drive)) return NULL;
  *drive = TextToInt(line.drive);
  return drive;
}

}  // namespace

namespace {

int RunSteps(int argc, char** argv);

}  // namespace

// Whichever way the run ends, the console text it held is written out.
int RunTool(int argc, char** argv) {
  ConsoleFlushedEachPrint = OutputIsConsole();
  const int status = RunSteps(argc, argv);
  FlushConsole();
  return status;
}

namespace {

int RunSteps(int argc, char** argv) {
  SelectPassThroughMethod();
  // The command line is read before the banner (reading it asks the system
  // nothing), so a JSON run prints no banner either.
  const CommandLine line = ReadCommandLine(argc, argv);
  // A --test run writes no document, whatever else the line asks.
  JsonOutput = line.request == RequestRun && (line.options & OptionJson) != 0 &&
               line.selfTest == NoSelfTest;
  Print("Drevix v%s by Halvorsk\n", ToolVersion);
  const int answered = AnswerWithoutRun(line);
  if (answered >= 0) return answered;
  // A drive named by its path: the run of its number, the letters from the
  // second argument alone, and no other argument. After a drive number the
  // other arguments are not looked at, as they never were.
  const int pathDrive = line.drive ? DriveNumberOfPath(line.drive) : DrivePathNone;
  char refusal[KeptFailureBytes];
  if (pathDrive == DrivePathNotADrive) {
    snprintf(refusal, sizeof refusal, "Error: %s is not a drive\n", line.drive);
    return RefuseDriveArgument(refusal, false);
  }
  if (pathDrive >= 0 && line.extra) {
    snprintf(refusal, sizeof refusal, "Error: unexpected argument %s\n", line.extra);
    return RefuseDriveArgument(refusal, true);
  }
  ForgetFailureCauses();
  // FileMode is deliberately not cleared with the other three: a process
  // starts with it off and only an F turns it on, so for the one run a
  // process makes nothing changes, and the run keeps the order of system
  // calls and settings it has always had. A caller running the tool again in
  // the same process starts from ResetRunState, not from here.
  SerialInReport = false;
  NoClosingPrompt = false;
  DriveNumber = 0;
  DetailedView = (line.options & (OptionDetails | OptionJson)) != 0;
  // The drive database names the attributes of the detailed reading only;
  // a plain run never reads it.
  if (DetailedView) {
    char error[DatabaseErrorBytes];
    if (!OpenRunDatabase(line.driveDatabase, (line.options & OptionNoDriveDatabase) != 0,
                         error))
      return RefuseDriveArgument(error, false);
  }
  RunFailed = false;
  DriveVerdict = NoDriveVerdict;
  // A self-test is started alone: no stage, report or prompt.
  if (line.selfTest != NoSelfTest || (line.options & OptionWait))
    return RunSelfTest(line, pathDrive);
  if (pathDrive == DrivePathNone && line.drive) ScanOptionLetters(line.drive);
  if (pathDrive >= 0 && line.letters) ScanOptionLetters(line.letters);
  int jsonDrive;
  if (JsonOutput) return RunJson(JsonDrive(line, pathDrive, &jsonDrive));
  const DataSource source = FileMode ? SourceDumpFiles : SourceDrive;
  if (source == SourceDrive) {
    if (!line.drive) {
      if (!AskForDrive()) return ExitBadDriveNumber;
    } else {
      DriveNumber = pathDrive >= 0 ? pathDrive : TextToInt(line.drive);
    }
  }
  // Chosen a second time, now the drive is known, on purpose: the system
  // answers the version query the same way both times, so the choice never
  // changes, and the run asks the system exactly what it always has (one
  // query before the banner, one before the drive is opened).
  SelectPassThroughMethod();
  QueryBusType(DriveNumber);
  const BusRoute& route = ChooseTransport();
  Print("Drive: %u(%s)\n", static_cast<unsigned>(DriveNumber), route.label);

  FolderFileRefusal reportRefusal;
  UseReportLog(OpenFolderFile(kReportFile, FolderFileAppend, &reportRefusal));
  if (!ReportLog) {
    PrintFailure("Create log file error\n");
    ExplainFileRefused(kReportFile, FolderFileAppend, reportRefusal);
  }
  Report("v%s\nDrive: %u(%s)\n", ToolVersion, static_cast<unsigned>(DriveNumber),
         route.label);
  RunDataStages(source, route.kind);
  CloseReportLog();

  if (!NoClosingPrompt) ClosingPrompt();
  return RunExitStatus();
}

}  // namespace
