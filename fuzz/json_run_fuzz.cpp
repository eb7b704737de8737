// --json over arbitrary blocks and drive answers: a drive-mode run (one
// drive, or every drive with a second one behind it) or a file-mode run over
// dump files made of the same bytes. What the run prints must be exactly one
// valid JSON document (fuzz/json_check.h), and the run must leave no dump
// file and no report behind. Input, in order (zero where the input ends):
//   choices byte (see below)
//   for IDENTIFY, SMART ENABLE, SMART READ, READ THRESHOLDS, RETURN STATUS:
//     failure code, status XOR 50h, error
//   RETURN STATUS's LBA mid and LBA high XOR 4Fh and C2h
//   the IDENTIFY block, the SMART block, the thresholds block (512 bytes
//   each), the Identify Namespace block (4,096 bytes), then the logs: the
//   self-test log (564 bytes), the error log (1,024), the ATA log
//   directory (512) and device statistics (4,096)
// An NVMe drive's Identify Controller block begins with the IDENTIFY block,
// its health log is the SMART block; both kinds keep the same log bytes
// (an ATA drive the first sectors of each). A SCSI disk (choice OnScsi, bus SAS)
// answers INQUIRY with the IDENTIFY block's first 96 bytes, the supported
// VPD pages and READ CAPACITY with the thresholds block, every LOG SENSE page
// with the SMART block (its page code put in), MODE SENSE and READ DEFECT
// DATA and REQUEST SENSE with the Identify Namespace block; in file mode
// its dump files are cut from the same bytes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_harness.h"
#include "fuzz/json_check.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

enum {
  FromDumpFiles = 0x01,  // F: the blocks as id.bin, smart.bin, thresh.bin
  SerialLetter = 0x02,   // N
  OnUsb = 0x04,
  OnNvme = 0x08,
  EveryDrive = 0x10,     // no drive argument: drive 0 and a healthy drive 2
  NoThresholdsDump = 0x20,
  OnScsi = 0x40
};

const char* const kScsiDumps[] = {"inquiry.bin", "serial.bin", "capacity.bin",
                                  "logs.bin",    "mode1c.bin", "defects.bin"};

void ReadAnswer(FuzzBytes& input, SimAnswer& answer) {
  answer.failWith = input.Byte();
  answer.status = input.Byte() ^ 0x50;
  answer.error = input.Byte();
}

void ReadBlock(FuzzBytes& input, UCHAR* block, size_t size) {
  std::string bytes = input.Bytes(size);
  memcpy(block, bytes.data(), bytes.size());
}

std::string Padded(std::string bytes, size_t size) {
  bytes.resize(size, '\0');
  return bytes;
}

std::vector<UCHAR> AsVector(const std::string& bytes) {
  return std::vector<UCHAR>(bytes.begin(), bytes.end());
}

std::string AsText(const UCHAR* block, size_t size) {
  return std::string(reinterpret_cast<const char*>(block), size);
}

std::vector<UCHAR> Vector(const UCHAR* block, size_t size) {
  return std::vector<UCHAR>(block, block + size);
}

// A SCSI disk answering from the blocks.
void MakeScsiDisk(SimDrive& drive) {
  drive.busType = BusTypeSas;
  drive.vendor = "FUZZ    ";
  SimScsiDisk& disk = drive.scsi;
  disk.present = true;
  disk.inquiry = Vector(drive.identify, 96);
  disk.vpd[0x00] = Vector(drive.thresholds, 64);
  disk.vpd[0x80] = Vector(drive.thresholds + 64, 252);
  disk.capacity16 = Vector(drive.thresholds + 316, 32);
  disk.capacity10 = Vector(drive.thresholds + 348, 8);
  for (UCHAR page : {0x00, 0x02, 0x03, 0x05, 0x0D, 0x0E, 0x10, 0x2F}) {
    disk.logPages[page] = Vector(drive.smart, 512);
    disk.logPages[page][0] = page;
  }
  disk.modeSense1C = Vector(drive.nvmeNamespace, 64);
  disk.defectData = Vector(drive.nvmeNamespace + 64, 4);
  disk.requestSense = Vector(drive.nvmeNamespace + 68, 32);
}

// File mode: the drive's blocks as the dump files an earlier run left.
void PutDumps(const SimDrive& drive, uint8_t choices) {
  if (choices & OnScsi) {
    const std::string all = AsText(drive.identify, 512) + AsText(drive.smart, 512) +
                            AsText(drive.thresholds, 512) + AsText(drive.nvmeNamespace, 4096);
    const size_t sizes[] = {96, 252, 40, 4608, 64, 4};
    size_t at = 0;
    for (size_t i = 0; i < 6; i++) {
      WriteWholeFile(kScsiDumps[i], all.substr(at % 1024, sizes[i]));
      at += sizes[i];
    }
    return;
  }
  if (choices & OnNvme)
    WriteWholeFile("id.bin", AsText(drive.nvmeController, 4096) + AsText(drive.nvmeNamespace, 4096));
  else
    WriteWholeFile("id.bin", AsText(drive.identify, 512));
  WriteWholeFile("smart.bin", AsText(drive.smart, 512));
  if (!(choices & NoThresholdsDump)) WriteWholeFile("thresh.bin", AsText(drive.thresholds, 512));
  // The logs' dumps, of the sizes each kind writes.
  const bool nvme = (choices & OnNvme) != 0;
  WriteWholeFile("selftest.bin", AsText(drive.nvmeSelfTestLog, nvme ? 564 : 512));
  WriteWholeFile("errorlog.bin", AsText(drive.nvmeErrorLog, nvme ? 1024 : 512));
  if (!nvme) {
    const std::vector<UCHAR>& statistics = drive.smartLogs.at(0x04);
    WriteWholeFile("devstat.bin", std::string(statistics.begin(), statistics.end()));
  }
}

bool Leftover(const char* name) { return FileExists(name) && remove(name) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes input(data, size);
  const uint8_t choices = input.Byte();
  ResetTool();
  SimDrive& drive = SimAddDrive(0);
  ReadAnswer(input, drive.identifyAnswer);
  ReadAnswer(input, drive.enableAnswer);
  ReadAnswer(input, drive.smartAnswer);
  ReadAnswer(input, drive.thresholdsAnswer);
  ReadAnswer(input, drive.returnStatusAnswer);
  drive.returnStatusLbaMid = input.Byte() ^ 0x4F;
  drive.returnStatusLbaHigh = input.Byte() ^ 0xC2;
  ReadBlock(input, drive.identify, sizeof drive.identify);
  ReadBlock(input, drive.smart, sizeof drive.smart);
  ReadBlock(input, drive.thresholds, sizeof drive.thresholds);
  ReadBlock(input, drive.nvmeNamespace, sizeof drive.nvmeNamespace);
  const std::string selfTest = Padded(input.Bytes(564), 564);
  const std::string errorLog = Padded(input.Bytes(1024), 1024);
  const std::string directory = Padded(input.Bytes(512), 512);
  const std::string statistics = Padded(input.Bytes(4096), 4096);
  drive.smartLogs[0x06] = AsVector(selfTest.substr(0, 512));
  drive.smartLogs[0x01] = AsVector(errorLog.substr(0, 512));
  drive.smartLogs[0x00] = AsVector(directory);
  drive.smartLogs[0x04] = AsVector(statistics);
  memcpy(drive.nvmeSelfTestLog, selfTest.data(), sizeof drive.nvmeSelfTestLog);
  memcpy(drive.nvmeErrorLog, errorLog.data(), sizeof drive.nvmeErrorLog);
  memcpy(drive.nvmeController, drive.identify, sizeof drive.identify);
  memcpy(drive.nvmeHealthLog, drive.smart, sizeof drive.smart);
  drive.busType = choices & OnNvme ? BusTypeNvme : choices & OnUsb ? BusTypeUsb : BusTypeSata;
  if (choices & OnScsi) MakeScsiDisk(drive);
  if (choices & EveryDrive) AddSampleDrive(2);

  std::vector<std::string> arguments = {"--json"};
  const bool fileMode = (choices & FromDumpFiles) != 0;
  if (fileMode) PutDumps(drive, choices);
  const char* letters = choices & SerialLetter ? "n" : "";
  if (fileMode)
    arguments.push_back(std::string("f") + letters);
  else if (!(choices & EveryDrive))
    arguments.push_back(std::string("0") + letters);
  else if (*letters)
    arguments.push_back(letters);
  std::string out = CaptureConsole([&] { FuzzRun(arguments, ""); });

  if (JsonCheck(out.data(), out.size()) != NULL) abort();
  // File mode reads the dumps and leaves them; drive mode writes none.
  // Every dump is looked for and removed, whichever are there.
  int dumpsLeft = 0;
  for (const char* name : {"id.bin", "smart.bin", "thresh.bin", "selftest.bin", "errorlog.bin",
                           "devstat.bin"})
    dumpsLeft += Leftover(name);
  for (const char* name : kScsiDumps) dumpsLeft += Leftover(name);
  if (dumpsLeft && !fileMode) abort();
  if (FileExists("drevix.txt")) abort();
  if (SimOpenHandles() != 0) abort();
  return 0;
}
