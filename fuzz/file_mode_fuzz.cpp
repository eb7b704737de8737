// A whole file-mode run (both stages) over arbitrary "id.bin" and "smart.bin"
// contents of any length, or dump files that are missing or folders. Input:
// one byte of choices, two bytes (low first) giving the length of id.bin's
// contents, those bytes, then smart.bin's. With the NVMe choice id.bin's
// contents are cut or zero-padded to 8,192 bytes, an NVMe drive's pair.
// Besides the sanitizers it checks that file mode leaves both dump files as
// they were and that every line of the report ends in CR LF.
#include <stdio.h>
#include <stdlib.h>

#include "fuzz/fuzz_harness.h"
#include "tests/test_support.h"

namespace {

enum {
  SerialLetter = 0x01,  // N: the serial number line goes to the report
  NoIdentifyDump = 0x02,
  NoSmartDump = 0x04,
  LowerCaseF = 0x08,
  FoldersForMissing = 0x10,  // a missing dump file is a folder of its name
  NvmePair = 0x20
};

enum { NvmePairBytes = 8192 };

void PutDump(const char* name, bool present, const std::string& bytes, uint8_t choices) {
  remove(name);
  if (present)
    WriteWholeFile(name, bytes);
  else if (choices & FoldersForMissing)
    PutFolder(name);
}

// A report line end is CR LF: no line feed stands without its carriage return.
bool LineEndsStored(const std::string& report) {
  for (size_t i = 0; i < report.size(); i++)
    if (report[i] == '\n' && (i == 0 || report[i - 1] != '\r')) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes input(data, size);
  uint8_t choices = input.Byte();
  std::string identify = input.Bytes(input.Word16());
  if (choices & NvmePair) identify.resize(NvmePairBytes, '\0');
  std::string smart = input.Rest();
  PutDump("id.bin", !(choices & NoIdentifyDump), identify, choices);
  PutDump("smart.bin", !(choices & NoSmartDump), smart, choices);

  ResetTool();
  std::string argument = choices & LowerCaseF ? "f" : "F";
  if (choices & SerialLetter) argument += "n";
  std::string report = FuzzRun({argument + "y"}, "");

  if (!(choices & NoIdentifyDump) && ReadWholeFile("id.bin") != identify) abort();
  if (!(choices & NoSmartDump) && ReadWholeFile("smart.bin") != smart) abort();
  if (!LineEndsStored(report)) abort();
  return 0;
}
