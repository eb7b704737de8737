// A drive-mode run against a simulated drive that answers with arbitrary
// data, ATA status and error bytes, storage descriptors (any offsets, texts
// without a terminating zero, short or overstated answers), USB bridge
// failures and SCSI status with sense data, on every system version the
// pass-through choice knows, and with dump files or the report that cannot
// be created or written. Input, in order (zero where the input ends):
//   choices byte, files byte (see below)
//   for IDENTIFY, SMART ENABLE, SMART READ: failure code, status XOR 50h,
//     error, flags (bit 0: success without data)
//   bridge failure code, SCSI status, sense length, sense bytes
//   query failure code, bytes-returned count (4 bytes), raw descriptor
//     length (2 bytes), descriptor, vendor length, vendor, product length,
//     product
//   the IDENTIFY block, then the SMART block (512 bytes each, zero-padded)
//   for Identify Controller, Identify Namespace and the health log: failure
//     code, flags (bits 0-4: the answer states its own descriptor version,
//     descriptor size, data offset, data length, bytes returned), then those
//     five values (4 bytes each)
//   the Identify Namespace block (up to 4,096 bytes, zero-padded)
// With the files byte's NVMe bit the drive is an NVMe drive (bus type 17):
// the IDENTIFY block is the first 512 bytes of its Identify Controller block
// and the SMART block its health log. With its SCSI bit it is a SAS disk
// (bus type 10): after the two blocks, a flags byte (bit 0 descriptor-format
// sense, bit 1 it carries ATA PASS-THROUGH out, bits 2-7 refuse INQUIRY,
// LOG SENSE, MODE SENSE, READ DEFECT DATA, REQUEST SENSE, READ CAPACITY
// (16)), then each of its answers as a length (2 bytes) and its bytes:
// INQUIRY, VPD pages 00h and 80h, READ CAPACITY (10) and (16), LOG SENSE
// pages 00h, 0Dh, 0Eh, 02h, 03h, 05h, 10h and 2Fh, MODE SENSE of page 1Ch,
// READ DEFECT DATA, REQUEST SENSE. Its details bit adds --details.
// An all-zero header is a healthy SATA drive on version 10.0.
// Besides the sanitizers it checks that no drive handle is left open.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_harness.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

enum {
  SerialLetter = 0x01,  // N
  TypedAtPrompt = 0x02, // no argument: the drive list, then "0y" typed
  OnUsb = 0x04,         // the stack reports bus type 7
  VersionShift = 3,     // bits 3-5: which system version
  VersionMask = 0x07,
  RawDescriptor = 0x40, // the descriptor bytes are answered as they are
  OwnByteCount = 0x80   // the query reports the bytes-returned count given
};

// The files byte: bits 0-1 for the dump files, bits 2-3 for the report.
enum {
  DumpsFine = 0, IdentifyDumpFolder = 1, SmartDumpFolder = 2, DumpsOnFullDisk = 3,
  ReportFolder = 0x04, ReportOnFullDisk = 0x08, OnNvme = 0x10, OnScsi = 0x20, Details = 0x40
};

// The flags of an NVMe answer: which of its values the input states.
enum {
  OwnVersion = 0x01, OwnSize = 0x02, OwnOffset = 0x04, OwnLength = 0x08,
  OwnReturned = 0x10
};

void PutFiles(uint8_t files) {
  remove("id.bin");
  remove("smart.bin");
  switch (files & 3) {
    case IdentifyDumpFolder: PutFolder("id.bin"); break;
    case SmartDumpFolder: PutFolder("smart.bin"); break;
    case DumpsOnFullDisk: PutFullDiskLink("id.bin"); PutFullDiskLink("smart.bin"); break;
  }
  if (files & ReportFolder)
    PutFolder("drevix.txt");
  else if (files & ReportOnFullDisk)
    PutFullDiskLink("drevix.txt");
}

struct Version {
  DWORD major;
  DWORD minor;
  const char* servicePack;
  bool fails;
};
const Version kVersions[] = {
    {10, 0, "", false}, {6, 1, "", false}, {5, 2, "", false},
    {5, 1, "Service Pack 2", false}, {5, 1, "Service Pack 1", false},
    {5, 0, "", false}, {4, 0, "", false}, {0, 0, "", true},
};

void ReadAnswer(FuzzBytes& input, SimAnswer& answer) {
  answer.failWith = input.Byte();
  answer.status = input.Byte() ^ 0x50;
  answer.error = input.Byte();
  answer.sendsData = !(input.Byte() & 0x01);
}

std::vector<UCHAR> AsBytes(const std::string& text) {
  return std::vector<UCHAR>(text.begin(), text.end());
}

void ReadBlock(FuzzBytes& input, UCHAR* block) {
  std::string bytes = input.Bytes(512);
  memcpy(block, bytes.data(), bytes.size());
}

void ReadNvmeAnswer(FuzzBytes& input, SimNvmeAnswer& answer) {
  answer.failWith = input.Byte();
  uint8_t flags = input.Byte();
  uint32_t version = input.Word32(), size = input.Word32(), offset = input.Word32();
  uint32_t length = input.Word32(), returned = input.Word32();
  if (flags & OwnVersion) answer.version = version;
  if (flags & OwnSize) answer.size = size;
  if (flags & OwnOffset) answer.dataOffset = offset;
  answer.ownLength = (flags & OwnLength) != 0;
  answer.dataLength = length;
  answer.ownReturned = (flags & OwnReturned) != 0;
  answer.returned = returned;
}

void ReadNvmeDrive(FuzzBytes& input, SimDrive& drive) {
  memcpy(drive.nvmeController, drive.identify, sizeof drive.identify);
  memcpy(drive.nvmeHealthLog, drive.smart, sizeof drive.smart);
  ReadNvmeAnswer(input, drive.controllerAnswer);
  ReadNvmeAnswer(input, drive.namespaceAnswer);
  ReadNvmeAnswer(input, drive.healthLogAnswer);
  std::string nameSpace = input.Bytes(sizeof drive.nvmeNamespace);
  memcpy(drive.nvmeNamespace, nameSpace.data(), nameSpace.size());
  drive.busType = BusTypeNvme;
}

std::vector<UCHAR> ReadAnswerBytes(FuzzBytes& input) {
  return AsBytes(input.Bytes(input.Word16()));
}

void ReadScsiDisk(FuzzBytes& input, SimDrive& drive) {
  SimScsiDisk& disk = drive.scsi;
  disk.present = true;
  drive.busType = BusTypeSas;
  const uint8_t flags = input.Byte();
  disk.descriptorSense = (flags & 0x01) != 0;
  disk.servesAtaPassThrough = (flags & 0x02) != 0;
  const UCHAR refusable[] = {0x12, 0x4D, 0x5A, 0x37, 0x03, 0x9E};
  for (int bit = 0; bit < 6; bit++)
    if (flags >> (bit + 2) & 1) disk.refusedCommands.push_back(refusable[bit]);
  disk.inquiry = ReadAnswerBytes(input);
  disk.vpd[0x00] = ReadAnswerBytes(input);
  disk.vpd[0x80] = ReadAnswerBytes(input);
  disk.capacity10 = ReadAnswerBytes(input);
  disk.capacity16 = ReadAnswerBytes(input);
  for (UCHAR page : {0x00, 0x0D, 0x0E, 0x02, 0x03, 0x05, 0x10, 0x2F})
    disk.logPages[page] = ReadAnswerBytes(input);
  disk.modeSense1C = ReadAnswerBytes(input);
  disk.defectData = ReadAnswerBytes(input);
  disk.requestSense = ReadAnswerBytes(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes input(data, size);
  uint8_t choices = input.Byte();
  uint8_t files = input.Byte();
  PutFiles(files);
  ResetTool();
  const Version& version = kVersions[(choices >> VersionShift) & VersionMask];
  SimSetVersion(version.major, version.minor, version.servicePack, version.fails);

  SimDrive& drive = SimAddDrive(0);
  ReadAnswer(input, drive.identifyAnswer);
  ReadAnswer(input, drive.enableAnswer);
  ReadAnswer(input, drive.smartAnswer);
  drive.satFailWith = input.Byte();
  drive.scsiStatus = input.Byte();
  drive.sense = AsBytes(input.Bytes(input.Byte()));
  drive.queryFailWith = input.Byte();
  drive.reportsReturned = (choices & OwnByteCount) != 0;
  drive.reportedReturned = input.Word32();
  std::vector<UCHAR> descriptor = AsBytes(input.Bytes(input.Word16()));
  if (choices & RawDescriptor) drive.descriptor = descriptor;
  drive.vendor = input.Bytes(input.Byte());
  drive.product = input.Bytes(input.Byte());
  drive.busType = choices & OnUsb ? BusTypeUsb : BusTypeSata;
  ReadBlock(input, drive.identify);
  ReadBlock(input, drive.smart);
  if (files & OnNvme) ReadNvmeDrive(input, drive);
  if (files & OnScsi) ReadScsiDisk(input, drive);

  const char* letters = choices & SerialLetter ? "ny" : "y";
  std::vector<std::string> options;
  if (files & Details) options.push_back("--details");
  if (choices & TypedAtPrompt) {
    FuzzRun(options, std::string("0") + letters + "\n");
  } else {
    options.insert(options.begin(), std::string("0") + letters);
    FuzzRun(options, "");
  }
  if (SimOpenHandles() != 0) abort();
  return 0;
}
