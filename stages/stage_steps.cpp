#include "stages/stage_steps.h"

#include <string.h>

#include "common/output.h"
#include "common/run_state.h"
#include "device/ata_protocol.h"
#include "stages/block_bytes.h"
#include "stages/failure_causes.h"
#include "stages/health_verdict.h"

namespace {

enum { ShownTextBytes = 256 };

// A drive's text as it may be shown: each byte outside printable ASCII
// (below 20h, 7Fh and above) becomes '?', so the text keeps its length and no
// control byte reaches the terminal or the report.
const char* Showable(const char* text, char* shown) {
  size_t length = strnlen(text, ShownTextBytes - 1);
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    shown[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  shown[length] = '\0';
  return shown;
}

// File mode: the load's message, if any; true when the block came whole.
// An optional block's missing dump file is no failure; one that is there
// but could not be opened is explained all the same.
bool ReportLoad(const BlockStep& step, const DumpLoad& load) {
  switch (ResultForSize(load, step.size)) {
    case DumpNotOpened:
      if (!step.optional) PrintFailure("%s", step.openError);
      ExplainFileRefused(step.dumpFile, FolderFileUpdate, load.refusal);
      return false;
    case DumpShort:
      PrintFailure("%s", step.readError);
      return false;
    case DumpRead:
      return true;
  }
  return false;
}

// Saves the block and prints "<stage> - ok!" or the stage's "Create File
// Error" / "Write File Error" (console only). False when the file could not
// be created, which ends the stage.
bool SaveDump(const BlockStep& step, const unsigned char* block) {
  FolderFileRefusal refusal;
  switch (WriteDumpFile(step.dumpFile, block, step.size, &refusal)) {
    case DumpNotCreated:
      PrintFailure("%s: Create File Error\n", step.stage);
      ExplainFileRefused(step.dumpFile, FolderFileCreate, refusal);
      return false;
    case DumpNotWritten:
      PrintFailure("%s: Write File Error\n", step.stage);
      break;
    case DumpWritten:
      Print("%s - ok!\n", step.stage);
      break;
  }
  return true;
}

// Drive mode: the block from the drive, checked and saved. *arrived tells
// whether the drive sent it; false when the stage ends before it shows.
bool FetchAndSave(const BlockStep& step, unsigned char* block,
                  const StageBlocks& sofar, bool* arrived) {
  *arrived = step.fetch(block, sofar);
  if (!*arrived) return step.optional;
  if (step.check) step.check(block);
  // A JSON run leaves the folder as it was: the block goes into the document.
  if (!step.dumpFile || JsonOutput) return true;
  if (SaveDump(step, block)) return true;
  *arrived = false;
  return step.optional;
}

}  // namespace

bool RunBlockStep(const BlockStep& step, DataSource source,
                  unsigned char* block, const DumpLoad* loaded,
                  const StageBlocks& sofar, bool* arrived) {
  if (source == SourceDrive) return FetchAndSave(step, block, sofar, arrived);
  *arrived = false;
  if (step.dumpFile) {
    DumpLoad load = loaded ? *loaded : ReadDumpFile(step.dumpFile, block, step.size);
    *arrived = ReportLoad(step, load);
  }
  return true;
}

bool RequestSucceeded(int result, const char* operation) {
  if (result) return true;
  const unsigned long error = LastDriveError();
  EchoFailure("IOCtl: %s failed 0x%x!\n", operation, static_cast<unsigned>(error));
  ExplainDriveError(error);
  return false;
}

bool AtaCommandSucceeded(int result, const AtaResult& ata, const char* operation) {
  if (!RequestSucceeded(result, operation)) return false;
  if (!(ata.status & AtaStatusErr)) return true;
  EchoFailure("ATA: %s failed! Error: 0x%x\n", operation,
              static_cast<unsigned>(ata.status));
  return false;
}

bool AtaLogIn(unsigned char address, unsigned char count, unsigned char* block) {
  const AtaRegisters readLog = {SmartReadLog, count, address, SmartLbaMid,
                                SmartLbaHigh, AtaDeviceLba, AtaSmart};
  AtaResult ata;
  const unsigned long length = count * DriveBlockBytes;
  if (!AtaCommandIn(DriveNumber, &readLog, block, length, &ata) || (ata.status & AtaStatusErr))
    return false;
  // A bridge gives no status back: a log the drive refused then arrives as
  // zeros, which no log is (each starts with its nonzero version).
  for (unsigned long i = 0; i < length; i++)
    if (block[i]) return true;
  return false;
}

bool AtaBlockIn(const AtaRegisters* regs, unsigned char* block, const char* operation) {
  AtaResult ata;
  int result = AtaCommandIn(DriveNumber, regs, block, DriveBlockBytes, &ata);
  return AtaCommandSucceeded(result, ata, operation);
}

void EchoIdentity(const char* model, const char* firmware, uint64_t megabytes,
                  const char* serial) {
  char shownModel[ShownTextBytes], shownFirmware[ShownTextBytes], shownSerial[ShownTextBytes];
  Echo("Model: %s\nFw   : %s\nSize : %llu MB\n", Showable(model, shownModel),
       Showable(firmware, shownFirmware), static_cast<unsigned long long>(megabytes));
  if (SerialInReport) Report("S/N  : %s\n", Showable(serial, shownSerial));
}

void EchoDetailLine(const char* line, void* /*context*/) { EchoLine(line); }

void EchoNoSmartData(void) {
  Echo("\nSmart:\n");
  EmitNoDataVerdict(EchoDetailLine, NULL);
  // Each way the block fails to arrive has printed its failure already; the
  // run's status says so even without a verdict.
  RunFailed = true;
}
