#include "stages/ata_health.h"

#include <stddef.h>
#include <stdio.h>

#include "common/little_endian.h"
#include "stages/ata_logs.h"
#include "stages/drive_database.h"

namespace {

// Both blocks: 30 entries of 12 bytes from byte 2, the id first (0: unused).
enum { TableAt = 2, EntryBytes = 12, IdAt = 0 };
// A data block entry: flags (16 bits), value, worst, raw (48 bits).
enum { FlagsAt = 1, ValueAt = 3, WorstAt = 4, RawAt = 5, ReservedAt = 11 };
// A thresholds block entry: the threshold after the id.
enum { ThresholdAt = 1 };
// The data block's self-test execution status.
enum { SelfTestStatusAt = 363 };
const unsigned kPreFailureFlag = 0x01;

enum { PowerOnHoursId = 9, PowerCyclesId = 12 };
// The ids whose value, in a temperature format, is the drive's temperature,
// the first that gives one plausibly: 194, 190, then 9 and 220 where a
// database entry makes them temperatures ("9,temp", "220,temp").
const int kTemperatureIds[] = {194, 190, 9, 220};

// The common settings of a drive that does not say its kind, made once.
const AttributeSettings& CommonSettings(void) {
  static AttributeSettings settings;
  static bool made = false;
  if (!made) DefaultAttributeSettings(MediumUnknown, &settings);
  made = true;
  return settings;
}

const AttributeSetting& SettingOf(int id, const AtaDriveSettings* drive) {
  const AttributeSettings& settings = drive ? drive->attributes : CommonSettings();
  return settings.id[id & 0xFF];
}

// The self-test execution status: its high nibble says how the last test
// ended; while a test runs, the low nibble is the part left in tens of
// percent.
enum { SelfTestInProgress = 15 };
struct SelfTestResult {
  const char* text;
  bool failed;
};
const SelfTestResult kSelfTestResults[] = {
    {"completed without error", false},
    {"aborted by the host", false},
    {"interrupted by a reset", false},
    {"failed: fatal error", true},
    {"failed: unknown test element", true},
    {"failed: electrical element", true},
    {"failed: servo/seek element", true},
    {"failed: read element", true},
    {"failed: handling damage", true},
};
const int kSelfTestResultCount =
    static_cast<int>(sizeof kSelfTestResults / sizeof kSelfTestResults[0]);

const AtaAttribute* FindAttribute(const AtaAttribute* rows, int count, int id) {
  for (int i = 0; i < count; i++)
    if (rows[i].id == id) return &rows[i];
  return nullptr;
}

int ThresholdFor(const unsigned char* thresholds, int id) {
  if (thresholds == nullptr) return NoThreshold;
  for (int i = 0; i < AtaAttributeSlots; i++) {
    const unsigned char* entry = thresholds + TableAt + EntryBytes * i;
    if (entry[IdAt] == id) return entry[ThresholdAt];
  }
  return NoThreshold;
}

bool IsPreFailure(const AtaAttribute& attribute) {
  return (attribute.flags & kPreFailureFlag) != 0;
}

// The data the verdict rules read.
struct AtaHealthData {
  const unsigned char* smart;
  const unsigned char* thresholds;
  AtaReturnStatus returnStatus;
  const AtaDriveSettings* drive;
  const AtaLogView* logs;  // NULL: none
};

struct ReturnStatusReason {
  AtaReturnStatus status;
  HealthReasonKind kind;
  const char* text;
};
const ReturnStatusReason kReturnStatusReasons[] = {
    {ReturnStatusExceeded, ReasonFailing, "the drive reports a threshold exceeded"},
    {ReturnStatusNotRead, ReasonUnknown, "the drive's own verdict (not read)"},
    {ReturnStatusNoRegisters, ReasonUnknown,
     "the drive's own verdict (the transport gives no registers back)"},
    {ReturnStatusUnknownAnswer, ReasonUnknown,
     "the drive's own verdict (an answer that is none of the two)"},
};

// An attribute at or below its threshold: failing now when its value is,
// failed in the past when only its worst value is. A threshold of 0 never
// fails.
void ThresholdRule(const AtaAttribute& a, const AtaDriveSettings* drive,
                   HealthReasonSink found, void* context) {
  if (a.threshold == NoThreshold || a.threshold == 0) return;
  const char* name = AtaAttributeName(a.id, drive);
  if (a.value <= a.threshold)
    FoundReason(found, context, IsPreFailure(a) ? ReasonFailing : ReasonWarning,
                "%d %s fails now (value %d, threshold %d)", a.id, name, a.value,
              a.threshold);
  else if (a.worst <= a.threshold)
    FoundReason(found, context, ReasonWarning,
              "%d %s failed in the past (worst %d, threshold %d)", a.id, name,
              a.worst, a.threshold);
}

// A sector count: the count its format shows first (the low word of
// raw16(raw16), which keeps other counts above it; the whole raw48 value).
void SectorCountRule(const AtaAttribute& a, const AtaDriveSettings* drive,
                     HealthReasonSink found, void* context) {
  const char* label = SectorCountLabel(a.id);
  if (label == nullptr) return;
  DecodedRaw decoded;
  AtaDecode(a, drive, &decoded);
  if (decoded.count == 0) return;
  FoundReason(found, context, ReasonWarning, "%s: %llu (id %d)", label,
              static_cast<unsigned long long>(decoded.count), a.id);
}

void AtaRules(const void* data, HealthReasonSink found, void* context) {
  const AtaHealthData& d = *static_cast<const AtaHealthData*>(data);
  // The lines come sorted by kind (health_verdict.h); within a kind, in
  // the order found here.
  if (d.thresholds == nullptr)
    found(ReasonUnknown, "the attributes against their thresholds (none read)", context);
  for (const ReturnStatusReason& reason : kReturnStatusReasons)
    if (reason.status == d.returnStatus) found(reason.kind, reason.text, context);
  AtaAttribute rows[AtaAttributeSlots];
  int count = AtaAttributes(d.smart, d.thresholds, rows);
  for (int i = 0; i < count; i++) ThresholdRule(rows[i], d.drive, found, context);
  for (int i = 0; i < count; i++) SectorCountRule(rows[i], d.drive, found, context);
  if (AtaSelfTestFailed(d.smart)) {
    char result[AtaDecodedBytes];
    AtaSelfTestText(d.smart, result);
    FoundReason(found, context, ReasonWarning, "last self-test %s", result);
  }
  if (d.logs) AtaLogRules(*d.logs, found, context);
}

// The table's columns: id, name, type, value, worst, threshold and the raw
// value decoded by its format, as printf widths. The longest decoded text
// (25 characters) keeps a row within 80 columns.
#define ATA_ROW_COLUMNS "%3d %-*s %-9s %3d %5d %3s %s"
#define ATA_HEADER_COLUMNS "%3s %-*s %-9s %3s %5s %3s %s"

void EmitHeader(DetailLineSink emit, void* context) {
  EmitDetailLine(emit, context, ATA_HEADER_COLUMNS "\n", "ID", static_cast<int>(AtaNameWidth),
                 "Attribute", "Type", "Val", "Worst", "Thr", "Raw value");
}

void EmitRow(const AtaAttribute& a, const AtaDriveSettings* drive, DetailLineSink emit,
             void* context) {
  char threshold[8] = "-";
  if (a.threshold != NoThreshold) snprintf(threshold, sizeof threshold, "%d", a.threshold);
  char decoded[AtaDecodedBytes];
  AtaDecodedRaw(a, decoded, drive);
  EmitDetailLine(emit, context, ATA_ROW_COLUMNS "\n", a.id, static_cast<int>(AtaNameWidth),
                 AtaAttributeName(a.id, drive), IsPreFailure(a) ? "pre-fail" : "old-age",
                 a.value, a.worst, threshold, decoded);
}

// A summary line: the label padded to 20 characters, " : ", the value.
void EmitSummary(const char* label, const char* value, DetailLineSink emit,
                 void* context) {
  EmitDetailLine(emit, context, "%-20s : %s\n", label, value);
}

// The summary lines of the figures, "-" where the drive has none.
void EmitFigureSummaries(const AtaSummaryRows& summary, const AtaDriveSettings* drive,
                         DetailLineSink emit, void* context) {
  char value[AtaDecodedBytes] = "-";
  DecodedRaw d;
  if (summary.temperature) {
    AtaDecode(*summary.temperature, drive, &d);
    if (d.hasRange)
      snprintf(value, sizeof value, "%d C (lowest %d, highest %d)", d.celsius, d.lowest,
               d.highest);
    else
      snprintf(value, sizeof value, "%d C", d.celsius);
  }
  EmitSummary("Temperature", value, emit, context);
  snprintf(value, sizeof value, "-");
  if (summary.powerOnHours) {
    AtaDecode(*summary.powerOnHours, drive, &d);
    snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(d.hours));
  }
  EmitSummary("Power on hours", value, emit, context);
  snprintf(value, sizeof value, "-");
  if (summary.powerCycles) {
    AtaDecode(*summary.powerCycles, drive, &d);
    snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(d.value));
  }
  EmitSummary("Power cycles", value, emit, context);
}

// The first of the rows with this id whose decoding passes the test.
const AtaAttribute* FigureRow(const AtaAttribute* rows, int count, int id,
                              const AtaDriveSettings* drive, bool DecodedRaw::*passes) {
  const AtaAttribute* row = FindAttribute(rows, count, id);
  if (!row) return nullptr;
  DecodedRaw d;
  AtaDecode(*row, drive, &d);
  return d.*passes ? row : nullptr;
}

}  // namespace

AtaReturnStatus ReturnStatusFromRegisters(unsigned lbaMid, unsigned lbaHigh) {
  if (lbaMid == 0x4F && lbaHigh == 0xC2) return ReturnStatusPassed;
  if (lbaMid == 0xF4 && lbaHigh == 0x2C) return ReturnStatusExceeded;
  return ReturnStatusUnknownAnswer;
}

int AtaAttributes(const unsigned char* smart, const unsigned char* thresholds,
                  AtaAttribute* rows) {
  int count = 0;
  for (int i = 0; i < AtaAttributeSlots; i++) {
    const unsigned char* entry = smart + TableAt + EntryBytes * i;
    if (entry[IdAt] == 0) continue;  // unused slot; later ones may be in use
    AtaAttribute& row = rows[count++];
    row.id = entry[IdAt];
    row.flags = Le16At(entry, FlagsAt);
    row.value = entry[ValueAt];
    row.worst = entry[WorstAt];
    row.threshold = ThresholdFor(thresholds, row.id);
    row.raw = Le48At(entry, RawAt);
    row.reserved = entry[ReservedAt];
  }
  return count;
}

const char* AtaAttributeName(int id, const AtaDriveSettings* drive) {
  return SettingOf(id, drive).name;
}

void AtaDecode(const AtaAttribute& attribute, const AtaDriveSettings* drive,
               DecodedRaw* decoded) {
  DecodeRaw(SettingOf(attribute.id, drive), attribute, decoded);
}

void AtaDecodedRaw(const AtaAttribute& attribute, char* text, const AtaDriveSettings* drive) {
  DecodedRaw decoded;
  AtaDecode(attribute, drive, &decoded);
  snprintf(text, AtaDecodedBytes, "%s", decoded.text);
}

void AtaSelfTestText(const unsigned char* smart, char* text) {
  unsigned status = smart[SelfTestStatusAt];
  int result = static_cast<int>(status >> 4);
  if (result < kSelfTestResultCount)
    snprintf(text, AtaDecodedBytes, "%s", kSelfTestResults[result].text);
  else if (result == SelfTestInProgress)
    snprintf(text, AtaDecodedBytes, "in progress, %u0 %% left", status & 0x0F);
  else
    snprintf(text, AtaDecodedBytes, "status %d, not defined", result);
}

bool AtaSelfTestFailed(const unsigned char* smart) {
  int result = smart[SelfTestStatusAt] >> 4;
  return result < kSelfTestResultCount && kSelfTestResults[result].failed;
}

HealthVerdict AtaHealthVerdict(const unsigned char* smart,
                               const unsigned char* thresholds,
                               AtaReturnStatus returnStatus,
                               const AtaDriveSettings* drive, const AtaLogView* logs) {
  AtaHealthData data = {smart, thresholds, returnStatus, drive, logs};
  return RulesVerdict(AtaRules, &data);
}

void AtaHealthReasons(const unsigned char* smart, const unsigned char* thresholds,
                      AtaReturnStatus returnStatus, HealthReasonSink found,
                      void* context, const AtaDriveSettings* drive, const AtaLogView* logs) {
  AtaHealthData data = {smart, thresholds, returnStatus, drive, logs};
  SortedReasons(AtaRules, &data, found, context);
}

AtaSummaryRows AtaSummaryOf(const AtaAttribute* rows, int count,
                            const AtaDriveSettings* drive) {
  AtaSummaryRows summary = {nullptr,
                            FigureRow(rows, count, PowerOnHoursId, drive, &DecodedRaw::hasTime),
                            FigureRow(rows, count, PowerCyclesId, drive, &DecodedRaw::isCount)};
  for (int id : kTemperatureIds)
    if (!summary.temperature)
      summary.temperature = FigureRow(rows, count, id, drive, &DecodedRaw::hasCelsius);
  return summary;
}

HealthVerdict FormatAtaDetails(const unsigned char* smart,
                               const unsigned char* thresholds,
                               AtaReturnStatus returnStatus,
                               DetailLineSink emit, void* context,
                               const AtaDriveSettings* drive, const AtaLogView* logs) {
  AtaAttribute rows[AtaAttributeSlots];
  int count = AtaAttributes(smart, thresholds, rows);
  if (drive) EmitDetailLine(emit, context, "%s\n", drive->source);
  EmitHeader(emit, context);
  for (int i = 0; i < count; i++) EmitRow(rows[i], drive, emit, context);

  EmitFigureSummaries(AtaSummaryOf(rows, count, drive), drive, emit, context);
  char selfTest[AtaDecodedBytes];
  AtaSelfTestText(smart, selfTest);
  EmitSummary("Last self-test", selfTest, emit, context);
  if (logs) EmitAtaLogLines(*logs, emit, context);

  AtaHealthData data = {smart, thresholds, returnStatus, drive, logs};
  return EmitVerdictLines(AtaRules, &data, emit, context);
}
