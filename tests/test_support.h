// What the tests share: a fresh working folder per test, the console text of
// a run, files read back whole, and the real drive blocks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

// Runs the tool with the given arguments (argv[0] is added) in the current
// folder, with typed as standard input, and returns what it printed; the
// exit status goes to *status when asked for.
std::string RunToolCapture(const std::vector<std::string>& arguments,
                           const std::string& typed = "", int* status = nullptr);
// Runs the tool with the given arguments (argv[0] is added) as it stands:
// standard input and output are whatever they are now. Returns its status.
int RunToolWith(const std::vector<std::string>& arguments);
// Anything else that prints, with its console text.
std::string CaptureConsole(const std::function<void()>& action);
// What it writes to standard error.
std::string CaptureErrors(const std::function<void()>& action);

std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
void MakeFolder(const std::string& path);

// A JSON writer (common/json_writer.h) that appends the document to text.
struct JsonWriter;
JsonWriter JsonToString(std::string* text);

// Bytes as text, "EC 00 4F", and as a vector: how tests show and compare
// request bytes and blocks.
std::string Hex(const unsigned char* bytes, size_t length);
std::vector<unsigned char> Bytes(const unsigned char* bytes, size_t length);

// A block that a test keeps in a string, as the bytes the decoders take,
// and a little-endian value of `width` bytes written into it at `at`
// (common/little_endian.h's PutLeAt over the string's bytes).
const unsigned char* BlockData(const std::string& block);
unsigned char* BlockData(std::string& block);
void PutLeAt(std::string& block, size_t at, uint64_t value, int width);

// The text a run appends to the report, given with "\n" line ends.
std::string Crlf(const std::string& text);

// The folders below the real drive data, by name, and a block from one.
std::vector<std::string> RealDriveNames();
// Debian's packaged drive database (smartmontools), or NULL where it is not
// installed.
const char* DebianDriveDatabase();
std::string RealDriveBlock(const std::string& drive, const std::string& file);

// A block of the bundled sample ("id.bin" or "smart.bin"), and both written
// into the current folder as an earlier run's dump files.
std::string SampleBlock(const char* name);
void PutSampleDumps();
// Defines drive n answering with the sample's blocks.
struct SimDrive;
SimDrive& AddSampleDrive(int n);

// Drive n answering as the sample does and READ ATTRIBUTE THRESHOLDS with
// thresholds of 1, which none of its values reaches: its detailed view says
// PASSED.
SimDrive& AddDetailDrive(int n);
// The drive's SMART data with its last self-test failed (read element), the
// checksum made good: its detailed view says WARNING.
void FailLastSelfTest(SimDrive& drive);
// Drive n as the bundled NVMe sample (sample/nvme) with percentage used at
// percentUsed: 100 or more makes its detailed view say WARNING.
SimDrive& AddNvmeSampleDrive(int n, unsigned char percentUsed = 0);

// The run's state as a fresh process has it (ResetRunState) and the
// simulated stack with no drive defined; the clock fixed at 1797940422
// (Tue Dec 22 11:53:42 2026) and the zone UTC.
void ResetTool();

// A fresh, empty working folder for one test, removed with what it holds
// when the test is done.
class WorkingFolder {
 public:
  WorkingFolder();
  ~WorkingFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};
