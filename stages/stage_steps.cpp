#include "stages/stage_steps.h"

#include "common/output.h"
#include "common/run_state.h"
#include "device/ata_protocol.h"
#include "device/drive_access.h"
#include "stages/dump_file.h"

bool CommandSucceeded(int result, const char* operation) {
  if (!result) {
    EchoFailure("IOCtl: %s failed 0x%x!\n", operation,
         static_cast<unsigned>(LastDriveError()));
    return false;
  }
  if (LastAtaStatus & AtaStatusErr) {
    EchoFailure("ATA: %s failed! Error: 0x%x\n", operation,
         static_cast<unsigned>(LastAtaStatus));
    return false;
  }
  return true;
}

void LoadDumpFile(const char* fileName, unsigned char* block, size_t size,
                  const char* openError, const char* readError) {
  switch (ReadDumpFile(fileName, block, size)) {
    case DumpNotOpened: PrintFailure("%s", openError); break;
    case DumpShort: PrintFailure("%s", readError); break;
    case DumpRead: break;
  }
}

bool SaveDumpFile(const char* fileName, const unsigned char* block,
                  size_t size, const char* stage) {
  switch (WriteDumpFile(fileName, block, size)) {
    case DumpNotCreated:
      PrintFailure("%s: Create File Error\n", stage);
      return false;
    case DumpNotWritten:
      PrintFailure("%s: Write File Error\n", stage);
      break;
    case DumpWritten:
      Print("%s - ok!\n", stage);
      break;
  }
  return true;
}

void EchoIdentity(const char* model, const char* firmware, uint32_t megabytes,
                  const char* serial) {
  Echo("Model: %s\nFw   : %s\nSize : %u MB\n", model, firmware,
       static_cast<unsigned>(megabytes));
  if (SerialInReport) Report("S/N  : %s\n", serial);
}
