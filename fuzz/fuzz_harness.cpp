#include "fuzz/fuzz_harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/test_support.h"

namespace {

const char kTypedFile[] = "typed.txt";
const char kReportFile[] = "drevix.txt";

}  // namespace

uint8_t FuzzBytes::Byte() { return at_ < size_ ? data_[at_++] : 0; }

uint16_t FuzzBytes::Word16() {
  uint16_t low = Byte();
  return static_cast<uint16_t>(low | Byte() << 8);
}

uint32_t FuzzBytes::Word32() {
  uint32_t low = Word16();
  return low | static_cast<uint32_t>(Word16()) << 16;
}

std::string FuzzBytes::Bytes(size_t count) {
  size_t take = count < size_ - at_ ? count : size_ - at_;
  std::string bytes(reinterpret_cast<const char*>(data_ + at_), take);
  at_ += take;
  return bytes;
}

void FuzzSetUp() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/drevix-fuzz-XXXXXX";
  std::vector<char> folder(pattern.begin(), pattern.end());
  folder.push_back('\0');
  if (!mkdtemp(folder.data()) || chdir(folder.data()) != 0) abort();
  if (!freopen("/dev/null", "w", stdout)) abort();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSetUp();
  return 0;
}

std::string FuzzRun(const std::vector<std::string>& arguments, const std::string& typed) {
  WriteWholeFile(kTypedFile, typed);
  if (!freopen(kTypedFile, "rb", stdin)) abort();
  RunToolWith(arguments);
  struct stat info;
  std::string report;
  if (lstat(kReportFile, &info) == 0 && S_ISREG(info.st_mode)) report = ReadWholeFile(kReportFile);
  remove(kReportFile);
  return report;
}

void PutFolder(const char* name) {
  if (mkdir(name, 0755) != 0) abort();
}

void PutFullDiskLink(const char* name) {
  if (symlink("/dev/full", name) != 0) abort();
}
