#include "stages/stage_steps.h"

#include "common/output.h"
#include "common/run_state.h"
#include "device/ata_protocol.h"

namespace {

void ReportLoad(const BlockStep& step, DumpReadResult result) {
  switch (result) {
    case DumpNotOpened: PrintFailure("%s", step.openError); break;
    case DumpShort: PrintFailure("%s", step.readError); break;
    case DumpRead: break;
  }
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

// Drive mode: the block from the drive, checked and saved; false when the
// stage ends before it is shown.
bool FetchAndSave(const BlockStep& step, unsigned char* block) {
  if (!step.fetch(block)) return false;
  if (step.check) step.check(block);
  return SaveDump(step, block);
}

}  // namespace

bool RunBlockStep(const BlockStep& step, DataSource source,
                  unsigned char* block, const DumpLoad* loaded) {
  if (source == SourceDrive) {
    if (!FetchAndSave(step, block)) return false;
  } else {
    DumpLoad load = loaded ? *loaded : ReadDumpFile(step.dumpFile, block, step.size);
    ReportLoad(step, ResultForSize(load, step.size));
  }
  step.show(block);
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
