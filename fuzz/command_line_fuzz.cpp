// Arbitrary command lines and typed lines: any number of arguments of any
// bytes, and standard input of any length (lines far beyond the 128-byte
// buffer, embedded zero bytes, no line end, end of input at once).
// Input: the argument count (byte, taken modulo 4), each argument as a length
// byte and its bytes (a zero byte ends it, as a command line would), then
// standard input. Drives 0 and 5 (SATA) and 1 (USB) answer with the bundled
// sample; the scratch folder holds the sample dump files for file mode, and
// the disk list the drive names are looked up in: sda to sde and nvme0n1
// (drives 0 to 5), each with a block device node "dev-NAME" where the
// fuzzer may make one (as root).
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_harness.h"
#include "simdrives/simulated_drives.h"
#include "standin/standin_parts.h"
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
  static std::string sysRoot;
  char* here = getcwd(NULL, 0);
  sysRoot = std::string(here ? here : ".") + "/sys";
  free(here);
  for (const char* folder : {"sys", "sys/block", "sys/dev", "sys/dev/block"}) MakeFolder(folder);
  const char* const disks[] = {"sda", "sdb", "sdc", "sdd", "sde", "nvme0n1"};
  for (unsigned i = 0; i < 6; i++) {
    const std::string name = disks[i];
    const unsigned major = i < 5 ? 8 : 259, minor = i < 5 ? 16 * i : 0;
    MakeFolder("sys/block/" + name);
    const std::string numbers = std::to_string(major) + ":" + std::to_string(minor);
    if (symlink(("../../block/" + name).c_str(), ("sys/dev/block/" + numbers).c_str()) != 0) abort();
    mknod(("dev-" + name).c_str(), S_IFBLK | 0600, makedev(major, minor));
  }
  DriveSysfsRoot = sysRoot.c_str();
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
