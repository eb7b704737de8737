// IDENTIFY DEVICE: the Identify stage's one block step, and the decoding of
// model, firmware, capacity and serial number.
#include <string.h>

#include "common/output.h"
#include "common/run_state.h"
#include "device/ata_protocol.h"
#include "device/drive_access.h"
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
enum { LongestTextBytes = 40 };

const size_t kSectors28At = 120;  // words 60-61
const size_t kSectors48At = 200;  // words 100-103

// Word 106 says whether words 117-118 hold the logical sector size: the word
// is valid when bit 14 is set and bit 15 clear, and bit 12 says the logical
// sector is longer than 256 words.
const size_t kSectorSizeInfoAt = 212;   // word 106
const size_t kLogicalSectorWordsAt = 234;  // words 117-118, low word first
enum {
  SectorInfoValidMask = 0xC000,
  SectorInfoValid = 0x4000,
  LongLogicalSector = 0x1000,
  ShortestLogicalSectorWords = 256
};

// The integrity word 255: signature A5h in byte 510, checksum in byte 511.
const size_t kSignatureAt = 510;
const unsigned char kIntegritySignature = 0xA5;

const AtaRegisters kIdentifyDevice = {
    0,                   // features
    1,                   // count: one block
    0,                   // LBA low
    0,                   // LBA mid
    0,                   // LBA high
    0,                   // device
    AtaIdentifyDevice};  // command ECh

// Copies the field, up to its first zero byte once its byte pairs are
// swapped, into text (textSize bytes, more than the field's length),
// zero-filled first. The swap is made on the copy, so the block stays as the
// drive sent it. Spaces are kept as the drive sent them.
void TakeText(const unsigned char* identify, IdentifyText field, char* text,
              size_t textSize) {
  unsigned char chars[LongestTextBytes];
  memcpy(chars, identify + field.at, field.length);
  SwapBytePairs(chars, field.length);
  memset(text, 0, textSize);
  const char* swapped = reinterpret_cast<const char*>(chars);
  memcpy(text, swapped, strnlen(swapped, field.length));
}

bool FetchIdentify(unsigned char* identify, const StageBlocks& /*sofar*/) {
  return AtaBlockIn(&kIdentifyDevice, identify, "Identify");
}

void CheckIdentify(const unsigned char* identify) {
  if (!IdentifyChecksumOk(identify)) PrintFailure("Identify data checksum error!\n");
}

void ShowIdentify(const StageBlocks& blocks) {
  const unsigned char* identify = blocks.block[IdentifyBlock];
  char model[AtaTextBytes], firmware[AtaTextBytes], serial[AtaTextBytes];
  AtaIdentifyTexts(identify, model, firmware, serial);
  EchoIdentity(model, firmware, CapacityMegabytes(identify), serial);
}

const BlockStep kIdentifySteps[] = {
    {IdentifyBlock, DriveBlockBytes, "id.bin", "Identify", "Open ID file Error\n",
     "Read ID file Error\n", FetchIdentify, CheckIdentify, false, NULL}};

}  // namespace

void AtaIdentifyTexts(const unsigned char* identify, char* model, char* firmware,
                      char* serial) {
  TakeText(identify, kFirmware, firmware, AtaTextBytes);
  TakeText(identify, kModel, model, AtaTextBytes);
  TakeText(identify, kSerial, serial, AtaTextBytes);
}

uint32_t LogicalSectorWords(const unsigned char* identify) {
  uint32_t info = Le16At(identify, kSectorSizeInfoAt);
  if ((info & SectorInfoValidMask) != SectorInfoValid || !(info & LongLogicalSector))
    return ShortestLogicalSectorWords;
  uint32_t words = Le32At(identify, kLogicalSectorWordsAt);
  return words < ShortestLogicalSectorWords ? uint32_t{ShortestLogicalSectorWords} : words;
}

uint64_t CapacitySectors(const unsigned char* identify) {
  uint64_t sectors = Le64At(identify, kSectors48At);
  return sectors != 0 ? sectors : Le32At(identify, kSectors28At);
}

uint64_t CapacityMegabytes(const unsigned char* identify) {
  const uint64_t sectors = CapacitySectors(identify);
  // A megabyte is 2^19 words. The count is split at bit 19, so no product
  // passes 64 bits before the shift: the whole megabytes of the high part,
  // and those the low part's 19 bits of sectors make.
  const uint64_t words = LogicalSectorWords(identify);
  const uint64_t lowSectors = sectors & ((uint64_t{1} << 19) - 1);
  return (sectors >> 19) * words + ((lowSectors * words) >> 19);
}

bool IdentifyChecksumOk(const unsigned char* identify) {
  if (identify[kSignatureAt] != kIntegritySignature) return true;
  return (BlockByteSum(identify) & 0xFF) == 0;
}

const Stage IdentifyStage = {kIdentifySteps, StepCount(kIdentifySteps), ShowIdentify};
