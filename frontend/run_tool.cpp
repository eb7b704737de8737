// The run flow: options and drive number from the command line or the
// prompt, the transport from the drive's bus, the report around the two
// stages, and the closing prompt that can open the report.
#include "frontend/run_tool.h"

#include <stdio.h>
#include <string.h>

#include "common/number_text.h"
#include "common/output.h"
#include "console/console_keys.h"
#include "device/drive_access.h"
#include "frontend/run_settings.h"
#include "stages/stages.h"

bool FileMode = false;
bool SerialInReport = false;
bool NoClosingPrompt = false;
int DriveNumber = 0;
const char* const ToolVersion = "0.6a";

namespace {

const char kReportFile[] = "drevix.txt";
const char kIdentifyDump[] = "id.bin";
const char kSmartDump[] = "smart.bin";

enum { TypedLineBytes = 128, HighestTypedDrive = 99, SpaceKey = 32 };

// The transport a bus type selects; any bus not listed gets native ATA.
struct BusTransport {
  unsigned char busType;
  int transport;
};
const BusTransport kBusTransports[] = {{DriveBusUsb, TransportUsb},
                                       {DriveBusNvme, TransportNvme}};

const char* const kTransportLabels[] = {"ATA", "USB", "NVMe"};

void ChooseTransport(void) {
  for (const BusTransport& entry : kBusTransports)
    if (DriveBusType == entry.busType) Transport = entry.transport;
}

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
  if (result <= 32) Print("Open report report file error: %u\n", result);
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

void RunTool(int argc, char** argv) {
  SelectPassThroughMethod();
  Print("Drevix v%s by Halvorsk\n", ToolVersion);
  SerialInReport = false;
  NoClosingPrompt = false;
  DriveNumber = 0;
  if (argc >= 2) ScanOptionLetters(argv[1]);
  if (!FileMode) {
    if (argc < 2) {
      if (!AskForDrive()) return;
    } else {
      DriveNumber = TextToInt(argv[1]);
    }
  }
  SelectPassThroughMethod();
  QueryBusType(DriveNumber);
  ChooseTransport();
  Print("Drive: %u(%s)\n", static_cast<unsigned>(DriveNumber), TransportLabel());

  if (!OpenReportLog(kReportFile)) Print("Create log file error\n");
  Report("v%s\nDrive: %u(%s)\n", ToolVersion, static_cast<unsigned>(DriveNumber),
         TransportLabel());
  const DataStages& stages = StagesForData();
  stages.identify(kIdentifyDump);
  stages.smart(kSmartDump);
  CloseReportLog();

  if (!NoClosingPrompt) ClosingPrompt();
}
