#include "stages/nvme_health.h"

#include <stdio.h>
#include <string.h>

#include "stages/nvme_decoding.h"
#include "stages/nvme_logs.h"

namespace {

// The health log's bytes the view reads.
enum {
  CriticalWarningAt = 0,
  AvailableSpareAt = 3,
  SpareThresholdAt = 4,
  PercentageUsedAt = 5,
  DataUnitsReadAt = 32,
  DataUnitsWrittenAt = 48,
  MediaErrorsAt = 160
};
enum { CounterBytes = 16 };
const unsigned kWornOutPercent = 100;

// The critical warning's bits, from bit 0.
const char* const kCriticalWarnings[8] = {
    "available spare below its threshold",
    "temperature beyond a temperature threshold",
    "reliability degraded",
    "media placed in read-only mode",
    "volatile memory backup failed",
    "persistent memory region read-only",
    "critical warning bit 6 (not defined)",
    "critical warning bit 7 (not defined)",
};

// Divides the little-endian number of `length` bytes in place by divisor
// (below 2^24, so each step fits in 32 bits) and returns the remainder.
uint32_t DivideInPlace(unsigned char* number, int length, uint32_t divisor) {
  uint32_t remainder = 0;
  for (int i = length - 1; i >= 0; i--) {
    uint32_t current = remainder << 8 | number[i];
    number[i] = static_cast<unsigned char>(current / divisor);
    remainder = current % divisor;
  }
  return remainder;
}

// Multiplies the little-endian number of `length` bytes in place by
// factor (below 2^24) and adds addend; the top byte must leave room.
void MultiplyAddInPlace(unsigned char* number, int length, uint32_t factor,
                        uint32_t addend) {
  uint32_t carry = addend;
  for (int i = 0; i < length; i++) {
    uint32_t current = number[i] * factor + carry;
    number[i] = static_cast<unsigned char>(current);
    carry = current >> 8;
  }
}

bool CounterAboveZero(const unsigned char* at) {
  for (int i = 0; i < CounterBytes; i++)
    if (at[i] != 0) return true;
  return false;
}

// The data the verdict rules read.
struct NvmeHealthData {
  const unsigned char* log;
  const NvmeLogView* logs;  // NULL: none
};

void NvmeRules(const void* data, HealthReasonSink found, void* context) {
  const NvmeHealthData& d = *static_cast<const NvmeHealthData*>(data);
  const unsigned char* log = d.log;
  for (int bit = 0; bit < 8; bit++)
    if (log[CriticalWarningAt] >> bit & 1)
      found(ReasonFailing, kCriticalWarnings[bit], context);
  unsigned used = log[PercentageUsedAt];
  if (used >= kWornOutPercent)
    FoundReason(found, context, ReasonWarning,
                "percentage used %u %%: rated endurance reached", used);
  unsigned spare = log[AvailableSpareAt], threshold = log[SpareThresholdAt];
  if (spare < threshold)
    FoundReason(found, context, ReasonWarning,
                "available spare %u %% below its threshold %u %%", spare, threshold);
  if (CounterAboveZero(log + MediaErrorsAt)) {
    char errors[Decimal128Bytes];
    Le128Decimal(log + MediaErrorsAt, errors);
    FoundReason(found, context, ReasonWarning, "media and data integrity errors: %s",
                errors);
  }
  if (d.logs) NvmeLogRules(*d.logs, found, context);
}

void EmitTerabytes(const char* label, const unsigned char* units,
                   DetailLineSink emit, void* context) {
  char terabytes[TerabyteTextBytes];
  DataUnitsTerabytes(units, terabytes);
  EmitDetailLine(emit, context, "%-20s : %s\n", label, terabytes);
}

}  // namespace

void DataUnitsTerabytes(const unsigned char* units, char* text) {
  // Hundredths of a terabyte: units x 512,000 / 10^10 = units x 4 / 78,125,
  // rounded half up by adding half the divisor first. Two bytes above the
  // count hold the carry of the factor 4.
  enum { WideBytes = CounterBytes + 2 };
  const uint32_t kFactor = 4, kDivisor = 78125;
  unsigned char number[WideBytes] = {0};
  memcpy(number, units, CounterBytes);
  MultiplyAddInPlace(number, WideBytes, kFactor, kDivisor / 2);
  DivideInPlace(number, WideBytes, kDivisor);
  // The quotient is below the count and fits its 16 bytes.
  char digits[Decimal128Bytes];
  Le128Decimal(number, digits);
  // At least one whole digit before the two decimals: 5 is "0.05".
  int length = static_cast<int>(strlen(digits));
  int zeros = length < 3 ? 3 - length : 0;
  char padded[Decimal128Bytes + 2];
  snprintf(padded, sizeof padded, "%.*s%s", zeros, "00", digits);
  size_t whole = strlen(padded) - 2;
  snprintf(text, TerabyteTextBytes, "%.*s.%s TB", static_cast<int>(whole), padded,
           padded + whole);
}

HealthVerdict NvmeHealthVerdict(const unsigned char* log, const NvmeLogView* logs) {
  const NvmeHealthData data = {log, logs};
  return RulesVerdict(NvmeRules, &data);
}

void NvmeHealthReasons(const unsigned char* log, HealthReasonSink found, void* context,
                       const NvmeLogView* logs) {
  const NvmeHealthData data = {log, logs};
  SortedReasons(NvmeRules, &data, found, context);
}

HealthVerdict FormatNvmeDetails(const unsigned char* log, DetailLineSink emit,
                                void* context, const NvmeLogView* logs) {
  EmitTerabytes("Data read", log + DataUnitsReadAt, emit, context);
  EmitTerabytes("Data written", log + DataUnitsWrittenAt, emit, context);
  if (logs) EmitNvmeLogLines(*logs, emit, context);
  const NvmeHealthData data = {log, logs};
  return EmitVerdictLines(NvmeRules, &data, emit, context);
}
