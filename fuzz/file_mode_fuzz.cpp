// A whole file-mode run (both stages) over arbitrary "id.bin" and "smart.bin"
// contents of any length, or dump files that are missing or folders. Input:
// one byte of choices, two bytes (low first) giving the length of id.bin's
// contents, those bytes, then smart.bin's. With the NVMe choice id.bin's
// contents are cut or zero-padded to 8,192 bytes, an NVMe drive's pair.
// Besides the sanitizers it checks that file mode leaves both dump files as
// they were and that every line of the report ends in CR LF. With the SCSI
// choice there is no id.bin or smart.bin: id.bin's bytes are inquiry.bin's,
// and the rest of the input is cut into capacity.bin (40 bytes), mode1c.bin
// (64), defects.bin (4) and serial.bin (252), logs.bin taking what remains;
// the details choice adds --details, the verdict and self-test lines.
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
  NvmePair = 0x20,
  ScsiDumps = 0x40,
  Details = 0x80
};

// A SCSI disk's dump files after inquiry.bin, the sizes of all but the last.
const char* const kScsiDumps[] = {"capacity.bin", "mode1c.bin", "defects.bin", "serial.bin",
                                  "logs.bin"};
const size_t kScsiDumpSizes[] = {40, 64, 4, 252};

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
  const bool scsi = (choices & ScsiDumps) != 0;
  PutDump("id.bin", !scsi && !(choices & NoIdentifyDump), identify, choices);
  PutDump("smart.bin", !scsi && !(choices & NoSmartDump), smart, choices);
  // The other kind's files are not there at all.
  const auto put = [&](const char* name, bool present, const std::string& bytes) {
    if (scsi) PutDump(name, present, bytes, choices);
    else remove(name);
  };
  put("inquiry.bin", !(choices & NoIdentifyDump), identify);
  std::string scsiDumps[5];
  for (size_t i = 0, at = 0; i < 5; i++) {
    const size_t length = i < 4 ? kScsiDumpSizes[i] : std::string::npos;
    scsiDumps[i] = at < smart.size() ? smart.substr(at, length) : "";
    if (i < 4) at += kScsiDumpSizes[i];
    put(kScsiDumps[i], !(choices & NoSmartDump), scsiDumps[i]);
  }

  ResetTool();
  std::string argument = choices & LowerCaseF ? "f" : "F";
  if (choices & SerialLetter) argument += "n";
  std::vector<std::string> arguments = {argument + "y"};
  if (choices & Details) arguments.push_back("--details");
  std::string report = FuzzRun(arguments, "");

  if (!(choices & NoIdentifyDump) && ReadWholeFile(scsi ? "inquiry.bin" : "id.bin") != identify)
    abort();
  if (!(choices & NoSmartDump) && ReadWholeFile("smart.bin") != smart && !scsi) abort();
  for (size_t i = 0; i < 5 && scsi && !(choices & NoSmartDump); i++)
    if (ReadWholeFile(kScsiDumps[i]) != scsiDumps[i]) abort();
  if (!LineEndsStored(report)) abort();
  return 0;
}
