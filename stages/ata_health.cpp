#include "stages/ata_health.h"

#include <stddef.h>
#include <stdio.h>

#include "common/little_endian.h"
#include "stages/ata_logs.h"

namespace {

// Both blocks: 30 entries of 12 bytes from byte 2, the id first (0: unused).
enum { TableAt = 2, EntryBytes = 12, IdAt = 0 };
// A data block entry: flags (16 bits), value, worst, raw (48 bits).
enum { FlagsAt = 1, ValueAt = 3, WorstAt = 4, RawAt = 5 };
// A thresholds block entry: the threshold after the id.
enum { ThresholdAt = 1 };
// The data block's self-test execution status.
enum { SelfTestStatusAt = 363 };
const unsigned kPreFailureFlag = 0x01;

enum {
  PowerOnHoursId = 9,
  PowerCyclesId = 12,
  AirflowTemperatureId = 190,
  TemperatureId = 194
};

struct AttributeName {
  int id;
  const char* name;
};
// The ids most drives agree on, in plain words.
const AttributeName kAttributeNames[] = {
    {1, "Raw read error rate"},
    {2, "Throughput performance"},
    {3, "Spin-up time"},
    {4, "Start/stop count"},
    {5, "Reallocated sectors"},
    {7, "Seek error rate"},
    {8, "Seek time performance"},
    {9, "Power on hours"},
    {10, "Spin-up retries"},
    {11, "Calibration retries"},
    {12, "Power cycles"},
    {13, "Soft read error rate"},
    {22, "Helium level"},
    {170, "Reserved space left"},
    {171, "Program fail count"},
    {172, "Erase fail count"},
    {173, "Wear leveling count"},
    {174, "Unexpected power loss"},
    {175, "Program fails (chip)"},
    {176, "Erase fails (chip)"},
    {177, "Wear leveling count"},
    {178, "Used reserved blocks"},
    {179, "Used reserved blocks"},
    {180, "Unused reserved blocks"},
    {181, "Program fails"},
    {182, "Erase fails"},
    {183, "Runtime bad blocks"},
    {184, "End-to-end errors"},
    {187, "Reported uncorrectable"},
    {188, "Command timeouts"},
    {189, "High fly writes"},
    {190, "Airflow temperature"},
    {191, "G-sense errors"},
    {192, "Power-off retracts"},
    {193, "Load/unload cycles"},
    {194, "Temperature"},
    {195, "Hardware ECC recovered"},
    {196, "Reallocation events"},
    {197, "Pending sectors"},
    {198, "Offline uncorrectable"},
    {199, "UDMA CRC errors"},
    {200, "Multi-zone error rate"},
    {201, "Soft read error rate"},
    {202, "Data address mark errs"},
    {203, "Run out cancel"},
    {204, "Soft ECC corrections"},
    {205, "Thermal asperity rate"},
    {206, "Flying height"},
    {207, "Spin high current"},
    {208, "Spin buzz"},
    {209, "Offline seek perform."},
    {220, "Disk shift"},
    {221, "G-sense error rate"},
    {222, "Loaded hours"},
    {223, "Load/unload retries"},
    {224, "Load friction"},
    {225, "Load/unload cycles"},
    {226, "Load-in time"},
    {227, "Torque amplification"},
    {228, "Power-off retracts"},
    {230, "Head amplitude"},
    {231, "Life left"},
    {232, "Available reserve"},
    {233, "Media wearout"},
    {240, "Head flying hours"},
    {241, "Total LBAs written"},
    {242, "Total LBAs read"},
    {250, "Read error retry rate"},
    {254, "Free fall events"},
};
const char kUnknownName[] = "Unknown attribute";

// The sector counts that warn when above 0, with the bits of the raw value
// that hold each.
struct SectorCount {
  int id;
  uint64_t rawMask;
  const char* label;
};
const SectorCount kSectorCounts[] = {
    {5, 0xFFFF, "reallocated sectors"},
    {197, 0xFFFFFFFFFFFFull, "pending sectors"},
    {198, 0xFFFFFFFFFFFFull, "offline uncorrectable sectors"},
};

const SectorCount* SectorCountOf(int id) {
  for (const SectorCount& count : kSectorCounts)
    if (count.id == id) return &count;
  return nullptr;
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

unsigned RawByte(uint64_t raw, int at) { return static_cast<unsigned>(raw >> (8 * at)) & 0xFF; }

// A temperature raw value: degrees Celsius in byte 0. Drives that keep the
// lowest and highest put them in bytes 2 and 4 (three 16-bit words) or in
// bytes 2 and 3, in either order; a pair is taken when the bytes beside it
// are 0 and it brackets the current value.
struct Temperature {
  unsigned current;
  bool hasRange;
  unsigned lowest;
  unsigned highest;
};

Temperature TemperatureOf(uint64_t raw) {
  Temperature t = {RawByte(raw, 0), false, 0, 0};
  unsigned a = RawByte(raw, 2), b;
  if (RawByte(raw, 3) == 0 && RawByte(raw, 5) == 0)
    b = RawByte(raw, 4);
  else if (RawByte(raw, 4) == 0 && RawByte(raw, 5) == 0)
    b = RawByte(raw, 3);
  else
    return t;
  unsigned lowest = a < b ? a : b, highest = a < b ? b : a;
  if (lowest != 0 && lowest <= t.current && t.current <= highest) {
    t.hasRange = true;
    t.lowest = lowest;
    t.highest = highest;
  }
  return t;
}

void TemperatureText(uint64_t raw, char* text) {
  Temperature t = TemperatureOf(raw);
  if (t.hasRange)
    snprintf(text, AtaDecodedBytes, "%u C (%u-%u)", t.current, t.lowest, t.highest);
  else
    snprintf(text, AtaDecodedBytes, "%u C", t.current);
}

void HoursText(uint64_t raw, char* text) {
  snprintf(text, AtaDecodedBytes, "%lu h", static_cast<unsigned long>(raw & 0xFFFFFFFFu));
}

void CyclesText(uint64_t raw, char* text) {
  snprintf(text, AtaDecodedBytes, "%lu cycles", static_cast<unsigned long>(raw & 0xFFFFFFFFu));
}

struct RawDecoding {
  int id;
  void (*decode)(uint64_t raw, char* text);
};
const RawDecoding kRawDecodings[] = {
    {PowerOnHoursId, HoursText},
    {PowerCyclesId, CyclesText},
    {AirflowTemperatureId, TemperatureText},
    {TemperatureId, TemperatureText},
};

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
void ThresholdRule(const AtaAttribute& a, HealthReasonSink found, void* context) {
  if (a.threshold == NoThreshold || a.threshold == 0) return;
  const char* name = AtaAttributeName(a.id);
  if (a.value <= a.threshold)
    FoundReason(found, context, IsPreFailure(a) ? ReasonFailing : ReasonWarning,
                "%d %s fails now (value %d, threshold %d)", a.id, name, a.value,
              a.threshold);
  else if (a.worst <= a.threshold)
    FoundReason(found, context, ReasonWarning,
              "%d %s failed in the past (worst %d, threshold %d)", a.id, name,
              a.worst, a.threshold);
}

void SectorCountRule(const AtaAttribute& a, HealthReasonSink found, void* context) {
  const SectorCount* count = SectorCountOf(a.id);
  if (count == nullptr || (a.raw & count->rawMask) == 0) return;
  FoundReason(found, context, ReasonWarning, "%s: %llu (id %d)", count->label,
            static_cast<unsigned long long>(a.raw & count->rawMask), a.id);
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
  for (int i = 0; i < count; i++) ThresholdRule(rows[i], found, context);
  for (int i = 0; i < count; i++) SectorCountRule(rows[i], found, context);
  if (AtaSelfTestFailed(d.smart)) {
    char result[AtaDecodedBytes];
    AtaSelfTestText(d.smart, result);
    FoundReason(found, context, ReasonWarning, "last self-test %s", result);
  }
  if (d.logs) AtaLogRules(*d.logs, found, context);
}

// The table's columns: id, name, type, value, worst, threshold, raw value
// and the decoded raw value, as printf widths.
#define ATA_ROW_COLUMNS "%3d %-*s %-9s %3d %5d %3s %15llu"
#define ATA_HEADER_COLUMNS "%3s %-*s %-9s %3s %5s %3s %15s"

void EmitHeader(DetailLineSink emit, void* context) {
  EmitDetailLine(emit, context, ATA_HEADER_COLUMNS " %s\n", "ID",
                 static_cast<int>(AtaNameWidth), "Attribute", "Type", "Val",
                 "Worst", "Thr", "Raw", "Decoded");
}

void EmitRow(const AtaAttribute& a, DetailLineSink emit, void* context) {
  char threshold[8] = "-";
  if (a.threshold != NoThreshold) snprintf(threshold, sizeof threshold, "%d", a.threshold);
  char decoded[AtaDecodedBytes];
  AtaDecodedRaw(a, decoded);
  EmitDetailLine(emit, context, ATA_ROW_COLUMNS "%s%s\n", a.id,
                 static_cast<int>(AtaNameWidth), AtaAttributeName(a.id),
                 IsPreFailure(a) ? "pre-fail" : "old-age", a.value, a.worst,
                 threshold, static_cast<unsigned long long>(a.raw),
                 decoded[0] != '\0' ? " " : "", decoded);
}

// A summary line: the label padded to 20 characters, " : ", the value.
void EmitSummary(const char* label, const char* value, DetailLineSink emit,
                 void* context) {
  EmitDetailLine(emit, context, "%-20s : %s\n", label, value);
}

// The summary line of an attribute: its value as decode gives it, "-" when
// the drive has none of the ids.
void EmitAttributeSummary(const char* label, const AtaAttribute* attribute,
                          void (*decode)(uint64_t raw, char* text),
                          DetailLineSink emit, void* context) {
  char value[AtaDecodedBytes] = "-";
  if (attribute != nullptr) decode(attribute->raw, value);
  EmitSummary(label, value, emit, context);
}

void TemperatureSummary(uint64_t raw, char* text) {
  Temperature t = TemperatureOf(raw);
  if (t.hasRange)
    snprintf(text, AtaDecodedBytes, "%u C (lowest %u, highest %u)", t.current,
             t.lowest, t.highest);
  else
    snprintf(text, AtaDecodedBytes, "%u C", t.current);
}

void CountSummary(uint64_t raw, char* text) {
  snprintf(text, AtaDecodedBytes, "%lu", static_cast<unsigned long>(AtaSummaryCount(raw)));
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
  }
  return count;
}

const char* AtaAttributeName(int id) {
  for (const AttributeName& entry : kAttributeNames)
    if (entry.id == id) return entry.name;
  return kUnknownName;
}

void AtaDecodedRaw(const AtaAttribute& attribute, char* text) {
  text[0] = '\0';
  for (const RawDecoding& decoding : kRawDecodings)
    if (decoding.id == attribute.id) decoding.decode(attribute.raw, text);
  const SectorCount* count = SectorCountOf(attribute.id);
  if (count != nullptr) {
    uint64_t sectors = attribute.raw & count->rawMask;
    snprintf(text, AtaDecodedBytes, "%llu %s", static_cast<unsigned long long>(sectors),
             sectors == 1 ? "sector" : "sectors");
  }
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
                               AtaReturnStatus returnStatus, const AtaLogView* logs) {
  AtaHealthData data = {smart, thresholds, returnStatus, logs};
  return RulesVerdict(AtaRules, &data);
}

void AtaHealthReasons(const unsigned char* smart, const unsigned char* thresholds,
                      AtaReturnStatus returnStatus, HealthReasonSink found,
                      void* context, const AtaLogView* logs) {
  AtaHealthData data = {smart, thresholds, returnStatus, logs};
  SortedReasons(AtaRules, &data, found, context);
}

AtaSummaryRows AtaSummaryOf(const AtaAttribute* rows, int count) {
  AtaSummaryRows summary = {FindAttribute(rows, count, TemperatureId),
                            FindAttribute(rows, count, PowerOnHoursId),
                            FindAttribute(rows, count, PowerCyclesId)};
  if (summary.temperature == nullptr)
    summary.temperature = FindAttribute(rows, count, AirflowTemperatureId);
  return summary;
}

unsigned AtaTemperatureCelsius(uint64_t raw) { return TemperatureOf(raw).current; }

uint32_t AtaSummaryCount(uint64_t raw) { return static_cast<uint32_t>(raw & 0xFFFFFFFFu); }

HealthVerdict FormatAtaDetails(const unsigned char* smart,
                               const unsigned char* thresholds,
                               AtaReturnStatus returnStatus,
                               DetailLineSink emit, void* context,
                               const AtaLogView* logs) {
  AtaAttribute rows[AtaAttributeSlots];
  int count = AtaAttributes(smart, thresholds, rows);
  EmitHeader(emit, context);
  for (int i = 0; i < count; i++) EmitRow(rows[i], emit, context);

  const AtaSummaryRows summary = AtaSummaryOf(rows, count);
  EmitAttributeSummary("Temperature", summary.temperature, TemperatureSummary, emit, context);
  EmitAttributeSummary("Power on hours", summary.powerOnHours, CountSummary, emit, context);
  EmitAttributeSummary("Power cycles", summary.powerCycles, CountSummary, emit, context);
  char selfTest[AtaDecodedBytes];
  AtaSelfTestText(smart, selfTest);
  EmitSummary("Last self-test", selfTest, emit, context);
  if (logs) EmitAtaLogLines(*logs, emit, context);

  AtaHealthData data = {smart, thresholds, returnStatus, logs};
  return EmitVerdictLines(AtaRules, &data, emit, context);
}
