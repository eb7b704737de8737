// The run flow: options and drive number from the command line or the
// prompt, the transport from the drive's bus, the report around the two
// stages, and the closing prompt that can open the report.
#include "frontend/run_tool.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "common/number_text.h"
#include "common/output.h"
#include "common/run_state.h"
#include "console/console_keys.h"
#include "device/drive_access.h"
#include "frontend/command_line.h"
#include "frontend/failure_causes.h"
#include "stages/stages.h"

namespace {

const char kReportFile[] = "drevix.txt";
const char kIdentifyDump[] = "id.bin";
const char kSmartDump[] = "smart.bin";

enum { TypedLineBytes = 128, HighestTypedDrive = 99, SpaceKey = 32 };

// The transport a bus type selects; any bus not listed gets native ATA.
struct BusTransport {
  unsigned char busType;
  TransportKind transport;
};
const BusTransport kBusTransports[] = {{DriveBusUsb, TransportUsb},
                                       {DriveBusNvme, TransportNvme}};

const char* const kTransportLabels[] = {"ATA", "USB", "NVMe"};

void ChooseTransport(void) {
  for (const BusTransport& entry : kBusTransports)
    if (DriveBusType == entry.busType) Transport = entry.transport;
}


const char kUsage[] =
    "\n"
    "Usage: drevix [NUMBER][F][N][Y]\n"
    "       drevix DRIVE [LETTERS]\n"
    "  NUMBER  the physical drive to read; without an argument the drives are\n"
    "          listed and the number is typed at the prompt\n"
    "  F       read id.bin and smart.bin of an earlier run instead of the drive\n"
    "  N       put the serial number into the report\n"
    "  Y       end without the closing prompt\n"
    "Letters go in any order and case, after the number or alone (\"1ny\").\n"
    "DRIVE is a number or a whole disk by its path: \\\\.\\PhysicalDriveN on\n"
    "Windows, /dev/sdX, /dev/nvmeXnY or a link to one on Linux. LETTERS is a\n"
    "second argument of F, N and Y alone (\"1 ny\").\n"
    "Options: --help, --version.\n"
    "Written in the current folder: id.bin and smart.bin (the drive's IDENTIFY\n"
    "and SMART blocks) and drevix.txt (the report, appended to).\n"
    "Reading a drive needs administrator rights.\n"
    "Exit status: 0 no failure, 1 a failure was reported, 2 bad drive number\n"
    "or command line.\n";

const char* TransportLabel(void) {
  const int labels = sizeof kTransportLabels / sizeof kTransportLabels[0];
  return Transport >= 0 && Transport < labels ? kTransportLabels[Transport]
                                              : "ATA";
}

// The stages for the data of this run: an NVMe drive's, or in file mode an
// NVMe pair of dump files, else an ATA drive's.
struct DataStages {
  void (*identify)(const char* dumpFileName);
  void (*smart)(const char* dumpFileName);
};
const DataStages kAtaStages = {IdentifyStage, SmartStage};
const DataStages kNvmeStages = {NvmeIdentifyStage, NvmeSmartStage};

const DataStages& StagesForData(void) {
  bool nvme = FileMode ? NvmeDumpPair(kIdentifyDump) : Transport == TransportNvme;
  return nvme ? kNvmeStages : kAtaStages;
}

// Lists the drives and reads the typed line: a drive number and option
// letters. False for a number outside 0 to 99, which ends the run.
bool AskForDrive(void) {
  if (ListDrives() == 0) ExplainEmptyDriveList();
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
    case RequestExtraArgument:
      Print("Error: unexpected argument %s\n%s", line.offending, kUsage);
      return ExitBadCommandLine;
    case RequestRun:
      break;
  }
  return -1;
}

}  // namespace

int RunTool(int argc, char** argv) {
  SelectPassThroughMethod();
  Print("Drevix v%s by Halvorsk\n", ToolVersion);
  const CommandLine line = ReadCommandLine(argc, argv);
  const int answered = AnswerWithoutRun(line);
  if (answered >= 0) return answered;
  // A drive named by its path: the run of its number, the letters from the
  // second argument alone.
  const int pathDrive = line.drive ? DriveNumberOfPath(line.drive) : DrivePathNone;
  if (pathDrive == DrivePathNotADrive) {
    Print("Error: %s is not a drive\n", line.drive);
    return ExitBadCommandLine;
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
  RunFailed = false;
  if (line.drive && pathDrive == DrivePathNone) ScanOptionLetters(line.drive);
  if (line.letters) ScanOptionLetters(line.letters);
  if (!FileMode) {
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
  ChooseTransport();
  Print("Drive: %u(%s)\n", static_cast<unsigned>(DriveNumber), TransportLabel());

  if (!OpenReportLog(kReportFile)) {
    const int reason = errno;
    PrintFailure("Create log file error\n");
    ExplainFileNotCreated(kReportFile, reason);
  }
  Report("v%s\nDrive: %u(%s)\n", ToolVersion, static_cast<unsigned>(DriveNumber),
         TransportLabel());
  const DataStages& stages = StagesForData();
  stages.identify(kIdentifyDump);
  if (FileMode) ExplainIdentifyDumpSize(kIdentifyDump);
  stages.smart(kSmartDump);
  CloseReportLog();

  if (!NoClosingPrompt) ClosingPrompt();
  return RunFailed ? ExitFailure : ExitNoFailure;
}
