#include "stages/stage_steps.h"

#include "common/output.h"
#include "common/run_state.h"
#include "device/ata_protocol.h"

namespace {

// File mode: the load's message, if any; true when the block came whole.
// An optional block's missing dump file is no failure.
bool ReportLoad(const BlockStep& step, DumpReadResult result) {
  switch (result) {
    case DumpNotOpened:
      if (!step.optional) PrintFailure("%s", step.openError);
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
  switch (WriteDumpFile(step.dumpFile, block, step.size)) {
    case DumpNotCreated:
      PrintFailure("%s: Create File Error\n", step.stage);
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
bool FetchAndSave(const BlockStep& step, unsigned char* block, bool* arrived) {
  *arrived = step.fetch(block);
  if (!*arrived) return step.optional;
  if (step.check) step.check(block);
  if (!step.dumpFile) return true;
  if (SaveDump(step, block)) return true;
  *arrived = false;
  return step.optional;
}

}  // namespace

bool RunBlockStep(const BlockStep& step, DataSource source,
                  unsigned char* block, const DumpLoad* loaded, bool* arrived) {
  if (source == SourceDrive) return FetchAndSave(step, block, arrived);
  *arrived = false;
  if (step.dumpFile) {
    DumpLoad load = loaded ? *loaded : ReadDumpFile(step.dumpFile, block, step.size);
    *arrived = ReportLoad(step, ResultForSize(load, step.size));
  }
  return true;
}

bool RequestSucceeded(int result, const char* operation) {
  if (result) return true;
  EchoFailure("IOCtl: %s failed 0x%x!\n", operation,
              static_cast<unsigned>(LastDriveError()));
  return false;
}

bool AtaCommandSucceeded(int result, const AtaResult& ata, const char* operation) {
  if (!RequestSucceeded(result, operation)) return false;
  if (!(ata.status & AtaStatusErr)) return true;
  EchoFailure("ATA: %s failed! Error: 0x%x\n", operation,
              static_cast<unsigned>(ata.status));
  return false;
}

void EchoIdentity(const char* model, const char* firmware, uint32_t megabytes,
                  const char* serial) {
  Echo("Model: %s\nFw   : %s\nSize : %u MB\n", model, firmware,
       static_cast<unsigned>(megabytes));
  if (SerialInReport) Report("S/N  : %s\n", serial);
}

void EchoDetailLine(const char* line, void* /*context*/) { Echo("%s", line); }
