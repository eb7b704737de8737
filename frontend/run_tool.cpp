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
#include "stages/stages.h"

namespace {

const char kReportFile[] = "drevix.txt";

enum { TypedLineBytes = 128, HighestTypedDrive = 99, SpaceKey = 32 };

// What a bus type makes of the drive: how its ATA commands travel, what kind
// of drive it is, and its label on the drive line. Any bus not listed is a
// drive spoken to natively.
struct BusRoute {
  unsigned char busType;
  TransportKind transport;
  DriveKindId kind;
  const char* label;
};
const BusRoute kNativeRoute = {0, TransportAta, DriveAta, "ATA"};
const BusRoute kBusRoutes[] = {{DriveBusUsb, TransportUsb, DriveAta, "USB"},
                               {DriveBusNvme, TransportAta, DriveNvme, "NVMe"}};

// The route of the bus DriveBusType holds; Transport is set from it afresh,
// whatever an earlier run in the process left.
const BusRoute& ChooseTransport(void) {
  const BusRoute* route = &kNativeRoute;
  for (const BusRoute& entry : kBusRoutes)
    if (DriveBusType == entry.busType) route = &entry;
  Transport = route->transport;
  return *route;
}

// Arguments that ask for the usage text instead of a run.
const char* const kHelpArguments[] = {"/?", "-?", "-h", "/h", "--help"};
const char kVersionArgument[] = "--version";

const char kUsage[] =
    "\n"
    "Usage: drevix [NUMBER][F][N][Y]\n"
    "  NUMBER  the physical drive to read; without an argument the drives are\n"
    "          listed and the number is typed at the prompt\n"
    "  F       read id.bin and smart.bin of an earlier run instead of the drive\n"
    "  N       put the serial number into the report\n"
    "  Y       end without the closing prompt\n"
    "Letters go in any order and case, after the number or alone (\"1ny\").\n"
    "Written in the current folder: id.bin and smart.bin (the drive's IDENTIFY\n"
    "and SMART blocks) and drevix.txt (the report, appended to).\n"
    "Reading a drive needs administrator rights.\n"
    "Exit status: 0 no failure, 1 a failure was reported, 2 bad drive number.\n";

bool IsHelpArgument(const char* argument) {
  for (const char* help : kHelpArguments)
    if (strcmp(argument, help) == 0) return true;
  return false;
}

// Lists the drives and reads the typed line: a drive number and option
// letters. False for a number outside 0 to 99, which ends the run.
bool AskForDrive(void) {
  ListDrives();
  Print("Please select drive number:");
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
  if (WaitForClosingKey() != SpaceKey) return;
  unsigned result = OpenWithDefaultViewer(kReportFile);
  if (result <= 32) PrintFailure("Open report report file error: %u\n", result);
}

}  // namespace

void ScanOptionLetters(const char* text) {
  if (strpbrk(text, "Ff")) FileMode = true;
  if (strpbrk(text, "Nn")) SerialInReport = true;
  if (strpbrk(text, "Yy")) NoClosingPrompt = true;
}

void ReadTypedLine(char* line, int size) {
  int length = 0;
  int c;
  while ((c = getchar()) != EOF && c != '\n')
    if (length < size - 1) line[length++] = static_cast<char>(c);
  line[length] = '\0';
}

int RunTool(int argc, char** argv) {
  SelectPassThroughMethod();
  Print("Drevix v%s by Halvorsk\n", ToolVersion);
  if (argc >= 2 && IsHelpArgument(argv[1])) {
    Print("%s", kUsage);
    return ExitNoFailure;
  }
  if (argc >= 2 && strcmp(argv[1], kVersionArgument) == 0) return ExitNoFailure;
  // FileMode is deliberately not cleared with the other three: a process
  // starts with it off and only an F turns it on, so for the one run a
  // process makes nothing changes, and the run keeps the order of system
  // calls and settings it has always had. A caller running the tool again in
  // the same process starts from ResetRunState, not from here.
  SerialInReport = false;
  NoClosingPrompt = false;
  DriveNumber = 0;
  RunFailed = false;
  DriveFailing = false;
  if (argc >= 2) ScanOptionLetters(argv[1]);
  const DataSource source = FileMode ? SourceDumpFiles : SourceDrive;
  if (source == SourceDrive) {
    if (argc < 2) {
      if (!AskForDrive()) return ExitBadDriveNumber;
    } else {
      DriveNumber = TextToInt(argv[1]);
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

  if (!OpenReportLog(kReportFile)) PrintFailure("Create log file error\n");
  Report("v%s\nDrive: %u(%s)\n", ToolVersion, static_cast<unsigned>(DriveNumber),
         route.label);
  RunDataStages(source, route.kind);
  CloseReportLog();

  if (!NoClosingPrompt) ClosingPrompt();
  if (DriveFailing) return ExitDriveFailing;
  return RunFailed ? ExitFailure : ExitNoFailure;
}
