// IDENTIFY DEVICE: fetch or load the block, save it, decode model, firmware,
// capacity and serial number.
#include <string.h>

#include "device/drive_access.h"
#include "frontend/run_settings.h"
#include "stages/block_bytes.h"
#include "stages/stage_steps.h"
#include "stages/stages.h"

namespace {

// An ATA string field of the block: where it starts and how many characters.
struct IdentifyText {
  size_t at;
  size_t length;
};
const IdentifyText kSerial = {20, 20};    // words 10-19
const IdentifyText kFirmware = {46, 8};   // words 23-26
const IdentifyText kModel = {54, 40};     // words 27-46

const size_t kSectors28At = 120;  // words 60-61
const size_t kSectors48At = 200;  // words 100-103

const AtaRegisters kIdentifyDevice = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC};

// Swaps the field's byte pairs and copies it, up to its first zero byte, into
// a zero-filled text buffer. Spaces are kept as the drive sent them.
void TakeText(unsigned char* identify, IdentifyText field, char* text) {
  SwapBytePairs(identify + field.at, field.length);
  memset(text, 0, 256);
  const char* chars = reinterpret_cast<const char*>(identify + field.at);
  memcpy(text, chars, strnlen(chars, field.length));
}

}  // namespace

uint32_t CapacityMegabytes(const unsigned char* identify) {
  uint64_t sectors = Le64At(identify, kSectors48At);
  if (sectors == 0) sectors = Le32At(identify, kSectors28At);
  return static_cast<uint32_t>(sectors >> 11);  // 2048 sectors of 512 bytes
}

void IdentifyStage(const char* dumpFileName) {
  unsigned char identify[DriveBlockBytes] = {0};
  if (FileMode) {
    LoadDumpFile(dumpFileName, identify, DriveBlockBytes,
                 "Open ID file Error\n", "Read ID file Error\n");
  } else {
    int result = AtaCommandIn(DriveNumber, &kIdentifyDevice, identify,
                              DriveBlockBytes);
    if (!CommandSucceeded(result, "Identify")) return;
    if (!SaveDumpFile(dumpFileName, identify, DriveBlockBytes, "Identify")) return;
  }

  char model[256], firmware[256], serial[256];
  TakeText(identify, kFirmware, firmware);
  TakeText(identify, kModel, model);
  TakeText(identify, kSerial, serial);
  EchoIdentity(model, firmware, CapacityMegabytes(identify), serial);
}
