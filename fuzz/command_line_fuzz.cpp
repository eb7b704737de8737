// Arbitrary command lines and typed lines: any number of arguments of any
// bytes, and standard input of any length (lines far beyond the 128-byte
// buffer, embedded zero bytes, no line end, end of input at once).
// Input: the argument count (byte, taken modulo 4), each argument as a length
// byte and its bytes (a zero byte ends it, as a command line would), then
// standard input. Drives 0 and 5 (SATA) and 1 (USB) answer with the bundled
// sample; the scratch folder holds the sample dump files for file mode.
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_harness.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

std::string sampleIdentify, sampleSmart;

// The sample blocks, and the dump files of file mode, once per process.
void LoadSample(void) {
  if (!sampleIdentify.empty()) return;
  sampleIdentify = ReadWholeFile(DREVIX_SOURCE_DIR "/sample/id.bin");
  sampleSmart = ReadWholeFile(DREVIX_SOURCE_DIR "/sample/smart.bin");
  if (sampleIdentify.size() != 512 || sampleSmart.size() != 512) abort();
  WriteWholeFile("id.bin", sampleIdentify);
  WriteWholeFile("smart.bin", sampleSmart);
}

void AddSampleDrive(int n, UCHAR busType) {
  SimDrive& drive = SimAddDrive(n);
  memcpy(drive.identify, sampleIdentify.data(), 512);
  memcpy(drive.smart, sampleSmart.data(), 512);
  drive.busType = busType;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes input(data, size);
  int count = input.Byte() % 4;
  std::vector<std::string> arguments;
  for (int i = 0; i < count; i++) {
    std::string argument = input.Bytes(input.Byte());
    arguments.push_back(argument.substr(0, argument.find('\0')));
  }
  LoadSample();
  ResetTool();
  AddSampleDrive(0, BusTypeSata);
  AddSampleDrive(1, BusTypeUsb);
  AddSampleDrive(5, BusTypeSata);
  FuzzRun(arguments, input.Rest());
  if (SimOpenHandles() != 0) abort();
  return 0;
}
