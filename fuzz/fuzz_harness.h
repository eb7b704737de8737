// What the fuzz targets share: a fixed scratch folder to run in, the console
// sent to /dev/null, and a reader that turns the fuzzer's bytes into the
// answers of files, drives and users.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Reads fields off the front of the input; past its end every field reads as
// zero, so a short input is a valid one with the rest left at its defaults.
class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte();
  uint16_t Word16();
  uint32_t Word32();
  // The next count bytes, fewer if the input ends first.
  std::string Bytes(size_t count);
  std::string Rest() { return Bytes(size_ - at_); }
  size_t Left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Once per fuzzer process, from the harness's LLVMFuzzerInitialize: makes a
// scratch folder below TMPDIR (or /tmp), works in it from then on and sends
// standard output to /dev/null. (The test support linked in has already
// detached the terminal, so the closing prompt never waits for a key.)
void FuzzSetUp();

// One run of the tool in the scratch folder, with typed as the whole of
// standard input. The caller resets the tool (ResetTool) and defines its
// simulated drives before. Returns the report the run left (empty unless it
// is a plain file), and then removes whatever stands at its name, so the
// folder does not grow.
std::string FuzzRun(const std::vector<std::string>& arguments, const std::string& typed);

// Puts a folder, or a link to /dev/full (where every write fails for want
// of space), in the place of a file the tool writes. The tool refuses both
// (it opens its files only as regular files, never through a link).
void PutFolder(const char* name);
void PutFullDiskLink(const char* name);
