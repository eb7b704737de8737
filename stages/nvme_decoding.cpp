#include "stages/nvme_decoding.h"

#include <stdio.h>
#include <string.h>

#include "common/little_endian.h"

namespace {

// A text field of the Identify Controller block.
struct NvmeText {
  size_t at;
  size_t length;
};
const NvmeText kSerial = {4, 20};
const NvmeText kModel = {24, 40};
const NvmeText kFirmware = {64, 8};

// Identify Namespace: the size in logical blocks, the formatted LBA size
// (its low four bits pick the LBA format in use) and the LBA formats, each
// with the log2 of its block size.
const size_t kNamespaceSizeAt = 0;
const size_t kFormattedLbaSizeAt = 26;
const size_t kLbaFormatsAt = 128;
const size_t kLbaFormatBytes = 4;
const size_t kLbaDataSizeAt = 2;
const unsigned kLbaFormatIndexMask = 0x0F;
const unsigned kMegabyteShift = 20;

// The health log's composite temperature, in kelvin.
const size_t kCompositeTemperatureAt = 1;
const int kKelvinAtZeroCelsius = 273;

void CopyText(const unsigned char* block, NvmeText field, char* text) {
  const char* chars = reinterpret_cast<const char*>(block + field.at);
  size_t length = strnlen(chars, field.length);
  memcpy(text, chars, length);
  text[length] = '\0';
}

// Formatters of the health log's values, each into Decimal128Bytes of room.
void HexByte(const unsigned char* at, char* text) {
  snprintf(text, Decimal128Bytes, "0x%02x", at[0]);
}

// The composite temperature, or "-" where the drive reports none.
void Celsius(const unsigned char* at, char* text) {
  int celsius;
  // at is the log's temperature field; the rule is the log's.
  if (!NvmeCompositeCelsius(at - kCompositeTemperatureAt, &celsius))
    snprintf(text, Decimal128Bytes, "-");
  else
    snprintf(text, Decimal128Bytes, "%d C", celsius);
}

void Percent(const unsigned char* at, char* text) {
  snprintf(text, Decimal128Bytes, "%u %%", static_cast<unsigned>(at[0]));
}

void Counter(const unsigned char* at, char* text) { Le128Decimal(at, text); }

struct HealthLine {
  const char* label;
  size_t at;
  void (*format)(const unsigned char* at, char* text);
};
const HealthLine kHealthLines[HealthLines] = {
    {"Critical warning", 0, HexByte},
    {"Temperature", kCompositeTemperatureAt, Celsius},
    {"Available spare", 3, Percent},
    {"Spare threshold", 4, Percent},
    {"Percentage used", 5, Percent},
    {"Data units read", 32, Counter},
    {"Data units written", 48, Counter},
    {"Host read commands", 64, Counter},
    {"Host write commands", 80, Counter},
    {"Controller busy time", 96, Counter},
    {"Power cycles", 112, Counter},
    {"Power on hours", 128, Counter},
    {"Unsafe shutdowns", 144, Counter},
    {"Media errors", 160, Counter},
    {"Error log entries", 176, Counter},
};

}  // namespace

void NvmeControllerTexts(const unsigned char* controller, char* model,
                         char* firmware, char* serial) {
  CopyText(controller, kModel, model);
  CopyText(controller, kFirmware, firmware);
  CopyText(controller, kSerial, serial);
}

uint64_t NvmeNamespaceBlocks(const unsigned char* nameSpace) {
  return Le64At(nameSpace, kNamespaceSizeAt);
}

unsigned NvmeBlockSizeShift(const unsigned char* nameSpace) {
  size_t format = nameSpace[kFormattedLbaSizeAt] & kLbaFormatIndexMask;
  return nameSpace[kLbaFormatsAt + kLbaFormatBytes * format + kLbaDataSizeAt];
}

uint64_t NvmeCapacityMegabytes(const unsigned char* nameSpace) {
  uint64_t blocks = NvmeNamespaceBlocks(nameSpace);
  unsigned blockShift = NvmeBlockSizeShift(nameSpace);
  // blocks x 2^blockShift / 2^20 without overflow: below a megabyte per
  // block it is a right shift; above it only the low 64 bits are kept, and
  // a left shift of 64 or more leaves none of them.
  if (blockShift < kMegabyteShift) return blocks >> (kMegabyteShift - blockShift);
  unsigned left = blockShift - kMegabyteShift;
  return left >= 64 ? 0 : blocks << left;
}


bool NvmeCompositeCelsius(const unsigned char* log, int* celsius) {
  const uint32_t kelvin = Le16At(log, kCompositeTemperatureAt);
  *celsius = static_cast<int>(kelvin) - kKelvinAtZeroCelsius;
  return kelvin != 0;
}

void FormatHealthLine(const unsigned char* log, int line, char* text) {
  const HealthLine& entry = kHealthLines[line];
  char value[Decimal128Bytes];
  entry.format(log + entry.at, value);
  snprintf(text, HealthLineBytes, "%-20s : %s\n", entry.label, value);
}
