#include "tests/test_support.h"

#include "stages/drive_database.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <sys/ioctl.h>
#endif

#include "common/json_writer.h"
#include "common/little_endian.h"
#include "common/local_time.h"
#include "common/run_state.h"
#include "device/drive_access.h"
#include "frontend/run_tool.h"
#include "simdrives/simulated_drives.h"
#include "stages/block_bytes.h"

namespace {

// Byte 511 of a 512-byte block set so that the block sums to 0 modulo 256.
void MakeChecksumGood(unsigned char* block) {
  block[511] = 0;
  block[511] = static_cast<unsigned char>(-BlockByteSum(block) & 0xFF);
}

// The tool's closing prompt reads the controlling terminal; tests run
// without one, as CI does, so a developer's terminal never blocks a test.
struct DetachTerminal {
  DetachTerminal() {
#ifndef _WIN32
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty >= 0) {
      ioctl(tty, TIOCNOTTY);
      close(tty);
    }
#endif
  }
} detachTerminal;

#ifdef _WIN32
// Console text is captured as the bytes the tool wrote, without the C
// runtime's text-mode line ends.
const int kCaptureMode = O_BINARY;
const char* const kTempFolderVariables[] = {"TEMP", "TMP"};
#else
const int kCaptureMode = 0;
const char* const kTempFolderVariables[] = {"TMPDIR"};
#endif

std::string TempFolder() {
  for (const char* variable : kTempFolderVariables) {
    const char* base = getenv(variable);
    if (base && *base) return base;
  }
  return "/tmp";
}

std::string TempFile(const char* stem) {
  std::string pattern = TempFolder() + "/" + stem + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd >= 0) close(fd);
  return name.data();
}

}  // namespace

namespace {

// What action writes to the stream's descriptor (1 or 2).
std::string CaptureStream(FILE* stream, int descriptor, const std::function<void()>& action) {
  std::string file = TempFile("drevix-out");
  fflush(stream);
  int saved = dup(descriptor);
  int fd = open(file.c_str(), O_WRONLY | O_TRUNC | kCaptureMode);
  dup2(fd, descriptor);
  close(fd);
  action();
  fflush(stream);
  dup2(saved, descriptor);
  close(saved);
  std::string text = ReadWholeFile(file);
  remove(file.c_str());
  return text;
}

}  // namespace

std::string CaptureConsole(const std::function<void()>& action) {
  return CaptureStream(stdout, 1, action);
}

std::string CaptureErrors(const std::function<void()>& action) {
  return CaptureStream(stderr, 2, action);
}

std::string RunToolCapture(const std::vector<std::string>& arguments,
                           const std::string& typed, int* status) {
  std::string input = TempFile("drevix-in");
  WriteWholeFile(input, typed);
  if (!freopen(input.c_str(), "rb", stdin)) abort();
  int exitStatus = -1;
  std::string text = CaptureConsole([&] { exitStatus = RunToolWith(arguments); });
  if (status) *status = exitStatus;
  remove(input.c_str());
  return text;
}

int RunToolWith(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"drevix"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  return RunTool(static_cast<int>(words.size()), argv.data());
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void MakeFolder(const std::string& path) {
#ifdef _WIN32
  _mkdir(path.c_str());
#else
  mkdir(path.c_str(), 0700);
#endif
}

std::string Hex(const unsigned char* bytes, size_t length) {
  std::string text;
  char two[4];
  for (size_t i = 0; i < length; i++) {
    snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
    text += two;
  }
  return text;
}

std::vector<unsigned char> Bytes(const unsigned char* bytes, size_t length) {
  return std::vector<unsigned char>(bytes, bytes + length);
}

const unsigned char* BlockData(const std::string& block) {
  return reinterpret_cast<const unsigned char*>(block.data());
}

unsigned char* BlockData(std::string& block) {
  return reinterpret_cast<unsigned char*>(&block[0]);
}

void PutLeAt(std::string& block, size_t at, uint64_t value, int width) {
  PutLeAt(BlockData(block), at, value, width);
}

std::string Crlf(const std::string& text) {
  std::string stored;
  for (char c : text) {
    if (c == '\n') stored += '\r';
    stored += c;
  }
  return stored;
}

std::vector<std::string> RealDriveNames() {
  std::vector<std::string> names;
  if (DIR* folder = opendir(DREVIX_REALDATA)) {
    while (dirent* entry = readdir(folder))
      if (entry->d_name[0] != '.' && FileExists(std::string(DREVIX_REALDATA) + "/" + entry->d_name + "/id.bin"))
        names.push_back(entry->d_name);
    closedir(folder);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string RealDriveBlock(const std::string& drive, const std::string& file) {
  return ReadWholeFile(std::string(DREVIX_REALDATA) + "/" + drive + "/" + file);
}

std::string SampleBlock(const char* name) {
  return ReadWholeFile(std::string(DREVIX_SOURCE_DIR "/sample/") + name);
}

void PutSampleDumps() {
  WriteWholeFile("id.bin", SampleBlock("id.bin"));
  WriteWholeFile("smart.bin", SampleBlock("smart.bin"));
}

SimDrive& AddSampleDrive(int n) {
  SimDrive& drive = SimAddDrive(n);
  memcpy(drive.identify, SampleBlock("id.bin").data(), 512);
  memcpy(drive.smart, SampleBlock("smart.bin").data(), 512);
  return drive;
}

SimDrive& AddDetailDrive(int n) {
  SimDrive& drive = AddSampleDrive(n);
  unsigned char* thresholds = drive.thresholds;
  memset(thresholds, 0, 512);
  thresholds[0] = 0x10;
  for (int slot = 0; slot < 30; slot++) {
    thresholds[2 + 12 * slot] = drive.smart[2 + 12 * slot];
    if (drive.smart[2 + 12 * slot] != 0) thresholds[3 + 12 * slot] = 1;
  }
  MakeChecksumGood(thresholds);
  return drive;
}

void FailLastSelfTest(SimDrive& drive) {
  drive.smart[363] = 0x70;  // self-test execution status: read element failed
  MakeChecksumGood(drive.smart);
}

SimDrive& AddNvmeSampleDrive(int n, unsigned char percentUsed) {
  const std::string pair = SampleBlock("nvme/id.bin");
  const std::string log = SampleBlock("nvme/smart.bin");
  SimDrive& drive = SimAddDrive(n);
  drive.busType = BusTypeNvme;
  memcpy(drive.nvmeController, pair.data(), 4096);
  memcpy(drive.nvmeNamespace, pair.data() + 4096, 4096);
  memcpy(drive.nvmeHealthLog, log.data(), 512);
  drive.nvmeHealthLog[5] = percentUsed;
  return drive;
}

namespace {

// The time every test's documents are stamped with: Tue Dec 22 11:53:42
// 2026 UTC, in the zone UTC.
time_t TestClock(time_t* now) {
  const time_t fixed = 1797940422;
  if (now) *now = fixed;
  return fixed;
}

}  // namespace

const char* DebianDriveDatabase() {
#ifdef _WIN32
  // Under Wine the Linux root is drive Z:.
  const char* path = "Z:/usr/share/smartmontools/drivedb.h";
#else
  const char* path = "/usr/share/smartmontools/drivedb.h";
#endif
  return FileExists(path) ? path : nullptr;
}

void ResetTool() {
  ResetRunState();
  SimReset();
  // No drive database unless a test names one: the machine's own installed
  // copy would change the names the tests expect.
  static const char* const kNoPlaces[] = {NULL};
  DriveDatabasePlaces = kNoPlaces;
  RunClock = TestClock;
  RunZoneName = "UTC";
#ifdef _WIN32
  _putenv("TZ=UTC0");
  _tzset();
#else
  setenv("TZ", "UTC0", 1);
  tzset();
#endif
}

WorkingFolder::WorkingFolder() {
  char here[4096];
  previous_ = getcwd(here, sizeof here) ? here : ".";
  std::string base = TempFile("drevix-dir");
  remove(base.c_str());
  MakeFolder(base);
  path_ = base;
  if (chdir(path_.c_str()) != 0) abort();
  ResetTool();
}

WorkingFolder::~WorkingFolder() {
  if (chdir(previous_.c_str()) != 0) abort();
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

void AppendToString(const char* text, size_t length, void* context) {
  static_cast<std::string*>(context)->append(text, length);
}

}  // namespace

JsonWriter JsonToString(std::string* text) { return JsonToSink(AppendToString, text); }
