#include "stages/stage_steps.h"

#include <errno.h>
#include <string.h>

#include "common/output.h"
#include "common/run_state.h"
#include "device/ata_protocol.h"
#include "device/drive_access.h"
#include "frontend/failure_causes.h"
#include "stages/dump_file.h"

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

}  // namespace

bool CommandSucceeded(int result, const char* operation) {
  if (!result) {
    const unsigned long error = LastDriveError();
    EchoFailure("IOCtl: %s failed 0x%x!\n", operation, static_cast<unsigned>(error));
    ExplainDriveError(error);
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
    case DumpNotCreated: {
      const int reason = errno;
      PrintFailure("%s: Create File Error\n", stage);
      ExplainFileNotCreated(fileName, reason);
      return false;
    }
    case DumpNotWritten:
      PrintFailure("%s: Write File Error\n", stage);
      break;
    case DumpWritten:
      Print("%s - ok!\n", stage);
      break;
  }
  return true;
}

void EchoIdentity(const char* model, const char* firmware, uint64_t megabytes,
                  const char* serial) {
  char shownModel[ShownTextBytes], shownFirmware[ShownTextBytes], shownSerial[ShownTextBytes];
  Echo("Model: %s\nFw   : %s\nSize : %llu MB\n", Showable(model, shownModel),
       Showable(firmware, shownFirmware), static_cast<unsigned long long>(megabytes));
  if (SerialInReport) Report("S/N  : %s\n", Showable(serial, shownSerial));
}
