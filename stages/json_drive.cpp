#include "stages/json_drive.h"

#include <stdio.h>
#include <string.h>

#include "common/little_endian.h"
#include "common/number_text.h"
#include "common/local_time.h"
#include "stages/ata_health.h"
#include "stages/drive_database.h"
#include "stages/json_logs.h"
#include "stages/nvme_decoding.h"
#include "stages/nvme_health.h"
#include "stages/scsi_decoding.h"
#include "stages/scsi_health.h"

namespace {

enum { Product128Bytes = 16 };

// A drive's text as the peers give it: leading spaces and trailing white
// space of every kind cut.
void MemberTrimmed(JsonWriter* json, const char* name, const char* text) {
  size_t begin = 0, end = strlen(text);
  while (begin < end && text[begin] == ' ') begin++;
  while (end > begin && IsCWhiteSpace(text[end - 1])) end--;
  JsonName(json, name);
  JsonBytes(json, reinterpret_cast<const unsigned char*>(text) + begin, end - begin);
}

// device {name, type, protocol}: the drive as the system names it and how
// the run reached it (a drive read from the device, opened or not), and the
// protocol of the blocks read.
void Device(JsonWriter* json, const JsonDriveFacts& facts) {
  JsonMemberObject(json, "device");
  if (facts.deviceName) JsonMemberString(json, "name", facts.deviceName);
  if (facts.deviceType) JsonMemberString(json, "type", facts.deviceType);
  const char* const kProtocols[] = {"ATA", "NVMe", "SCSI"};
  JsonMemberString(json, "protocol", kProtocols[facts.blocks->kind]);
  JsonEndObject(json);
}

void Identity(JsonWriter* json, const char* model, const char* firmware,
              const char* serial, bool withSerial, const char* family = NULL) {
  if (family) JsonMemberString(json, "model_family", family);
  MemberTrimmed(json, "model_name", model);
  if (withSerial) MemberTrimmed(json, "serial_number", serial);
  MemberTrimmed(json, "firmware_version", firmware);
}

// user_capacity {blocks, bytes} and logical_block_size.
void Capacity(JsonWriter* json, uint64_t blocks, uint64_t blockBytes) {
  unsigned char bytes[Product128Bytes];
  Product128(blocks, blockBytes, bytes);
  JsonMemberObject(json, "user_capacity");
  JsonMemberUnsigned(json, "blocks", blocks);
  JsonMemberUnsigned128(json, "bytes", bytes);
  JsonEndObject(json);
  JsonMemberUnsigned(json, "logical_block_size", blockBytes);
}

void SmartStatus(JsonWriter* json, bool passed, const unsigned char* nvmeWarning) {
  JsonMemberObject(json, "smart_status");
  JsonMemberBool(json, "passed", passed);
  if (nvmeWarning) {
    JsonMemberObject(json, "nvme");
    JsonMemberUnsigned(json, "value", *nvmeWarning);
    JsonEndObject(json);
  }
  JsonEndObject(json);
}

// ---- ATA ----

// The flag bits by the names the peer gives them.
const char* const kFlagNames[] = {"prefailure", "updated_online", "performance",
                                  "error_rate", "event_count", "auto_keep"};
enum { SelfTestStatusAt = 363, SelfTestResultShift = 4 };

// "now" while the value is at or below a threshold above 0, "past" when only
// the worst value ever was, "" otherwise.
const char* WhenFailed(const AtaAttribute& a) {
  if (a.threshold <= 0) return "";
  if (a.value <= a.threshold) return "now";
  return a.worst <= a.threshold ? "past" : "";
}

void AttributeRow(JsonWriter* json, const AtaAttribute& a, const AtaDriveSettings* drive) {
  const AttributeSetting& setting = drive->attributes.id[a.id & 0xFF];
  JsonBeginObject(json);
  JsonMemberUnsigned(json, "id", static_cast<uint64_t>(a.id));
  JsonMemberString(json, "name", setting.name);
  // A value or worst value the byte order takes into the raw value is part
  // of that, and no value of its own.
  if (!ByteOrderUses(setting, 'v')) JsonMemberUnsigned(json, "value", static_cast<uint64_t>(a.value));
  if (!ByteOrderUses(setting, 'w')) JsonMemberUnsigned(json, "worst", static_cast<uint64_t>(a.worst));
  // A threshold not read (no thresholds block, or no entry for the id) is
  // left out, and so is whether the attribute failed: neither is known. The
  // verdict names the check that could not be made.
  if (a.threshold != NoThreshold) {
    JsonMemberUnsigned(json, "thresh", static_cast<uint64_t>(a.threshold));
    JsonMemberString(json, "when_failed", WhenFailed(a));
  }
  JsonMemberObject(json, "flags");
  JsonMemberUnsigned(json, "value", a.flags);
  int bit = 0;
  for (const char* name : kFlagNames) JsonMemberBool(json, name, (a.flags >> bit++ & 1) != 0);
  JsonEndObject(json);
  // The raw value as its format's byte order reads it, and its text.
  DecodedRaw decoded;
  AtaDecode(a, drive, &decoded);
  JsonMemberObject(json, "raw");
  JsonMemberUnsigned(json, "value", decoded.value);
  JsonMemberString(json, "string", decoded.text);
  JsonEndObject(json);
  JsonEndObject(json);
}

void SelfTest(JsonWriter* json, const unsigned char* smart) {
  char text[AtaDecodedBytes];
  AtaSelfTestText(smart, text);
  JsonMemberObject(json, "ata_smart_data");
  JsonMemberObject(json, "self_test");
  JsonMemberObject(json, "status");
  JsonMemberUnsigned(json, "value", smart[SelfTestStatusAt]);
  JsonMemberString(json, "string", text);
  // Passed for a test that completed without error, failed for a test that
  // found a fault; neither for one aborted, interrupted or still running.
  if (AtaSelfTestFailed(smart))
    JsonMemberBool(json, "passed", false);
  else if (smart[SelfTestStatusAt] >> SelfTestResultShift == 0)
    JsonMemberBool(json, "passed", true);
  JsonEndObject(json);
  JsonEndObject(json);
  JsonEndObject(json);
}

void AtaSmartFacts(JsonWriter* json, const unsigned char* smart,
                   const unsigned char* thresholds, AtaReturnStatus returnStatus,
                   const AtaDriveSettings* drive) {
  // The drive's own verdict is claimed only as RETURN STATUS gave it.
  if (returnStatus == ReturnStatusPassed || returnStatus == ReturnStatusExceeded)
    SmartStatus(json, returnStatus == ReturnStatusPassed, NULL);
  SelfTest(json, smart);
  AtaAttribute rows[AtaAttributeSlots];
  const int count = AtaAttributes(smart, thresholds, rows);
  JsonMemberObject(json, "ata_smart_attributes");
  JsonMemberUnsigned(json, "revision", Le16At(smart, 0));
  JsonMemberArray(json, "table");
  for (int i = 0; i < count; i++) AttributeRow(json, rows[i], drive);
  JsonEndArray(json);
  JsonEndObject(json);
  // The figures as their formats give them, where plausible.
  const AtaSummaryRows summary = AtaSummaryOf(rows, count, drive);
  DecodedRaw d;
  if (summary.powerOnHours) {
    AtaDecode(*summary.powerOnHours, drive, &d);
    JsonMemberObject(json, "power_on_time");
    JsonMemberUnsigned(json, "hours", d.hours);
    if (d.hasMinutes) JsonMemberUnsigned(json, "minutes", d.minutes);
    JsonEndObject(json);
  }
  if (summary.powerCycles) {
    AtaDecode(*summary.powerCycles, drive, &d);
    JsonMemberUnsigned(json, "power_cycle_count", d.value);
  }
  if (summary.temperature) {
    AtaDecode(*summary.temperature, drive, &d);
    JsonMemberObject(json, "temperature");
    JsonMemberSigned(json, "current", d.celsius);
    JsonEndObject(json);
  }
}

AtaReturnStatus KeptReturnStatus(const KeptBlocks& blocks) {
  return blocks.returnStatusArrived ? static_cast<AtaReturnStatus>(blocks.returnStatus)
                                    : ReturnStatusNotRead;
}

void AtaFacts(JsonWriter* json, const KeptBlocks& blocks, bool withSerial,
              const AtaDriveSettings* drive) {
  if (blocks.identifyArrived) {
    char model[AtaTextBytes], firmware[AtaTextBytes], serial[AtaTextBytes];
    AtaIdentifyTexts(blocks.identify, model, firmware, serial);
    Identity(json, model, firmware, serial, withSerial,
             drive->matched ? drive->family : NULL);
    Capacity(json, CapacitySectors(blocks.identify),
             2 * uint64_t{LogicalSectorWords(blocks.identify)});
  }
  if (blocks.smartArrived)
    AtaSmartFacts(json, blocks.smart, blocks.thresholdsArrived ? blocks.thresholds : NULL,
                  KeptReturnStatus(blocks), drive);
  if (blocks.smartArrived) JsonAtaLogs(json, blocks);
}

// ---- NVMe ----

enum { CriticalWarningAt = 0 };
enum { PowerCyclesAt = 112, PowerOnHoursAt = 128 };
// The widest block size the document writes: a shift past it is no format a
// drive uses, and its bytes would not fit the 128 bits.
enum { WidestBlockShift = 63 };

// The health log's values by the peer's names: a byte, a 32-bit count or a
// 128-bit counter at its offset.
enum LogValueWidth { LogByte = 1, LogCount32 = 4, LogCounter128 = 16 };
struct LogValue {
  const char* name;
  size_t at;
  LogValueWidth width;
};
const LogValue kLogBefore[] = {{"critical_warning", 0, LogByte}};
const LogValue kLogAfter[] = {
    {"available_spare", 3, LogByte},
    {"available_spare_threshold", 4, LogByte},
    {"percentage_used", 5, LogByte},
    {"data_units_read", 32, LogCounter128},
    {"data_units_written", 48, LogCounter128},
    {"host_reads", 64, LogCounter128},
    {"host_writes", 80, LogCounter128},
    {"controller_busy_time", 96, LogCounter128},
    {"power_cycles", PowerCyclesAt, LogCounter128},
    {"power_on_hours", PowerOnHoursAt, LogCounter128},
    {"unsafe_shutdowns", 144, LogCounter128},
    {"media_errors", 160, LogCounter128},
    {"num_err_log_entries", 176, LogCounter128},
    {"warning_temp_time", 192, LogCount32},
    {"critical_comp_time", 196, LogCount32},
};

template <int Count>
void LogValues(JsonWriter* json, const unsigned char* log, const LogValue (&values)[Count]) {
  for (const LogValue& value : values) {
    if (value.width == LogCounter128)
      JsonMemberUnsigned128(json, value.name, log + value.at);
    else
      JsonMemberUnsigned(json, value.name,
                         value.width == LogByte ? log[value.at] : Le32At(log, value.at));
  }
}

void NvmeLogFacts(JsonWriter* json, const unsigned char* log) {
  SmartStatus(json, NvmeHealthVerdict(log) != HealthFailing, log + CriticalWarningAt);
  int celsius;
  const bool hasTemperature = NvmeCompositeCelsius(log, &celsius);
  JsonMemberObject(json, "nvme_smart_health_information_log");
  LogValues(json, log, kLogBefore);
  if (hasTemperature) JsonMemberSigned(json, "temperature", celsius);
  LogValues(json, log, kLogAfter);
  JsonEndObject(json);
  if (hasTemperature) {
    JsonMemberObject(json, "temperature");
    JsonMemberSigned(json, "current", celsius);
    JsonEndObject(json);
  }
  JsonMemberUnsigned128(json, "power_cycle_count", log + PowerCyclesAt);
  JsonMemberObject(json, "power_on_time");
  JsonMemberUnsigned128(json, "hours", log + PowerOnHoursAt);
  JsonEndObject(json);
}

void NvmeFacts(JsonWriter* json, const KeptBlocks& blocks, bool withSerial) {
  if (blocks.identifyArrived) {
    char model[NvmeTextBytes], firmware[NvmeTextBytes], serial[NvmeTextBytes];
    NvmeControllerTexts(blocks.identify, model, firmware, serial);
    Identity(json, model, firmware, serial, withSerial);
    const unsigned char* nameSpace = blocks.identify + NvmeIdentifyPairBytes / 2;
    const unsigned shift = NvmeBlockSizeShift(nameSpace);
    if (shift <= WidestBlockShift)
      Capacity(json, NvmeNamespaceBlocks(nameSpace), uint64_t{1} << shift);
  }
  if (blocks.smartArrived) NvmeLogFacts(json, blocks.smart);
  if (blocks.smartArrived) JsonNvmeLogs(json, blocks);
}

// ---- SCSI ----

// The SCSI standard the INQUIRY version byte names, as the peer writes it.
const char* ScsiVersionText(unsigned version) {
  const char* const kVersions[] = {"SPC", "SPC-2", "SPC-3", "SPC-4", "SPC-5"};
  return version >= 3 && version <= 7 ? kVersions[version - 3] : NULL;
}

void ScsiIdentityFacts(JsonWriter* json, const KeptBlocks& blocks, bool withSerial) {
  const unsigned char* inquiry = blocks.scsiIdentify;
  char vendor[ScsiTextBytes], product[ScsiTextBytes], revision[ScsiTextBytes];
  char model[ScsiTextBytes], serial[ScsiTextBytes];
  ScsiInquiryTexts(inquiry, vendor, product, revision);
  ScsiModelText(inquiry, model);
  MemberTrimmed(json, "scsi_vendor", vendor);
  MemberTrimmed(json, "scsi_product", product);
  MemberTrimmed(json, "scsi_model_name", model);
  MemberTrimmed(json, "scsi_revision", revision);
  enum { VersionAt = 2 };
  const char* version = ScsiVersionText(inquiry[VersionAt]);
  if (version) JsonMemberString(json, "scsi_version", version);
  ScsiCapacity capacity;
  if (blocks.scsiIdentifyArrived[2] &&
      ScsiCapacityOf(blocks.scsiIdentify + ScsiCapacityAt, &capacity))
    Capacity(json, capacity.blocks, capacity.blockBytes);
  ScsiSerialText(blocks.scsiIdentify + ScsiSerialAt, serial);
  if (withSerial && blocks.scsiIdentifyArrived[1]) MemberTrimmed(json, "serial_number", serial);
}

void DecodeKept(const KeptBlocks& blocks, ScsiHealth* health) {
  const unsigned char* smart = blocks.scsiSmart;
  DecodeScsiHealth(smart, smart + ScsiModeAt, smart + ScsiDefectsAt, health);
}

// A counter page's values by the peer's names; bytes processed in
// gigabytes (10^9) with three decimals, as text.
void ErrorCounters(JsonWriter* json, const ScsiHealth& health, int i) {
  JsonMemberUnsigned(json, "errors_corrected_by_eccfast", health.correctedByEcc[i]);
  JsonMemberUnsigned(json, "errors_corrected_by_eccdelayed", health.correctedByRetry[i]);
  JsonMemberUnsigned(json, "errors_corrected_by_rereads_rewrites", health.rewritesRereads[i]);
  JsonMemberUnsigned(json, "total_errors_corrected", health.totalCorrected[i]);
  JsonMemberUnsigned(json, "correction_algorithm_invocations", health.correctionRuns[i]);
  char gigabytes[32];
  const uint64_t bytes = health.bytesProcessed[i];
  const uint64_t thousandths = bytes / 1000000u + (bytes % 1000000u >= 500000u ? 1 : 0);
  snprintf(gigabytes, sizeof gigabytes, "%llu.%03llu",
           static_cast<unsigned long long>(thousandths / 1000),
           static_cast<unsigned long long>(thousandths % 1000));
  JsonMemberString(json, "gigabytes_processed", gigabytes);
  JsonMemberUnsigned(json, "total_uncorrected_errors", health.uncorrected[i]);
}

void ScsiSelfTests(JsonWriter* json, const ScsiHealth& health) {
  for (int i = 0; i < health.selfTestCount; i++) {
    const ScsiSelfTest& test = health.selfTests[i];
    char name[32];
    snprintf(name, sizeof name, "scsi_self_test_%d", i);
    JsonMemberObject(json, name);
    JsonMemberObject(json, "code");
    JsonMemberUnsigned(json, "value", test.code);
    JsonMemberString(json, "string", ScsiSelfTestCodeText(test.code));
    JsonEndObject(json);
    JsonMemberObject(json, "result");
    JsonMemberUnsigned(json, "value", test.result);
    JsonMemberString(json, "string", ScsiSelfTestResultText(test.result));
    JsonEndObject(json);
    JsonMemberObject(json, "power_on_time");
    JsonMemberUnsigned(json, "hours", test.hours);
    JsonEndObject(json);
    JsonEndObject(json);
  }
}

void ScsiSmartFacts(JsonWriter* json, const KeptBlocks& blocks) {
  ScsiHealth health;
  DecodeKept(blocks, &health);
  // The disk's own verdict, where it reports informational exceptions.
  const bool reported = !(health.exceptionsModeKnown && health.exceptionsOff);
  if (health.exceptionKnown && reported) {
    JsonMemberObject(json, "smart_status");
    JsonMemberBool(json, "passed", health.asc == 0);
    JsonMemberObject(json, "scsi");
    JsonMemberUnsigned(json, "asc", health.asc);
    JsonMemberUnsigned(json, "ascq", health.ascq);
    JsonEndObject(json);
    JsonEndObject(json);
  }
  if (health.temperatureKnown) {
    JsonMemberObject(json, "temperature");
    JsonMemberUnsigned(json, "current", health.temperature);
    if (health.tripKnown) JsonMemberUnsigned(json, "drive_trip", health.trip);
    JsonEndObject(json);
  }
  if (health.specifiedCyclesKnown || health.startStopKnown || health.loadUnloadKnown) {
    JsonMemberObject(json, "scsi_start_stop_cycle_counter");
    if (health.specifiedCyclesKnown)
      JsonMemberUnsigned(json, "specified_cycle_count_over_device_lifetime",
                         health.specifiedCycles);
    if (health.startStopKnown)
      JsonMemberUnsigned(json, "accumulated_start_stop_cycles", health.startStopCycles);
    if (health.loadUnloadKnown)
      JsonMemberUnsigned(json, "accumulated_load_unload_cycles", health.loadUnloadCycles);
    JsonEndObject(json);
  }
  if (health.defectsKnown) JsonMemberUnsigned(json, "scsi_grown_defect_list", health.grownDefects);
  if (health.countersKnown[0] || health.countersKnown[1] || health.countersKnown[2]) {
    JsonMemberObject(json, "scsi_error_counter_log");
    const char* const names[3] = {"write", "read", "verify"};
    const int order[3] = {1, 0, 2};
    for (int i : order) {
      if (!health.countersKnown[i]) continue;
      JsonMemberObject(json, names[i]);
      ErrorCounters(json, health, i);
      JsonEndObject(json);
    }
    JsonEndObject(json);
  }
  ScsiSelfTests(json, health);
}

void ScsiFacts(JsonWriter* json, const KeptBlocks& blocks, bool withSerial) {
  if (blocks.identifyArrived) ScsiIdentityFacts(json, blocks, withSerial);
  if (blocks.smartArrived) ScsiSmartFacts(json, blocks);
}

// ---- the tool's own object ----

// json_format_version and local_time, as smartctl writes them: collectors
// stamp their samples with the time.
void StampObject(JsonWriter* json) {
  JsonMemberArray(json, "json_format_version");
  JsonUnsigned(json, 1);
  JsonUnsigned(json, 0);
  JsonEndArray(json);
  const time_t now = RunClock(NULL);
  char text[LocalTimeBytes];
  LocalTimeText(now, text);
  JsonMemberObject(json, "local_time");
  JsonMemberSigned(json, "time_t", static_cast<int64_t>(now));
  JsonMemberString(json, "asctime", text);
  JsonEndObject(json);
}

void WriteReason(HealthReasonKind kind, const char* text, void* context) {
  JsonWriter* json = static_cast<JsonWriter*>(context);
  JsonBeginObject(json);
  JsonMemberString(json, "kind", HealthReasonLabel(kind));
  JsonMemberString(json, "text", text);
  JsonEndObject(json);
}

// A SCSI disk's verdict: "unknown" where the disk reports no exceptions.
void ScsiVerdict(JsonWriter* json, const KeptBlocks& blocks) {
  ScsiHealth health;
  DecodeKept(blocks, &health);
  bool unknown = false;
  const HealthVerdict verdict = ScsiHealthVerdict(health, &unknown);
  JsonMemberObject(json, "verdict");
  JsonMemberString(json, "health", unknown ? "unknown" : HealthVerdictText(verdict));
  JsonMemberArray(json, "reasons");
  ScsiHealthReasons(health, WriteReason, json);
  JsonEndArray(json);
  JsonEndObject(json);
}

// The verdict of the detailed view, with its reasons in the view's order.
void Verdict(JsonWriter* json, const KeptBlocks& blocks, const AtaDriveSettings* drive) {
  if (blocks.kind == DriveScsi) return ScsiVerdict(json, blocks);
  const unsigned char* thresholds = blocks.thresholdsArrived ? blocks.thresholds : NULL;
  const bool nvme = blocks.kind == DriveNvme;
  const AtaLogView ataLogs = KeptAtaLogs(blocks);
  const NvmeLogView nvmeLogs = KeptNvmeLogs(blocks);
  const HealthVerdict verdict =
      nvme ? NvmeHealthVerdict(blocks.smart, &nvmeLogs)
           : AtaHealthVerdict(blocks.smart, thresholds, KeptReturnStatus(blocks), drive,
                              &ataLogs);
  JsonMemberObject(json, "verdict");
  JsonMemberString(json, "health", HealthVerdictText(verdict));
  JsonMemberArray(json, "reasons");
  if (nvme)
    NvmeHealthReasons(blocks.smart, WriteReason, json, &nvmeLogs);
  else
    AtaHealthReasons(blocks.smart, thresholds, KeptReturnStatus(blocks), WriteReason, json,
                     drive, &ataLogs);
  JsonEndArray(json);
  JsonEndObject(json);
}

// A failure message as the console shows it, without its line end.
void Message(JsonWriter* json, const char* message) {
  size_t length = strlen(message);
  if (length > 0 && message[length - 1] == '\n') length--;
  JsonBytes(json, reinterpret_cast<const unsigned char*>(message), length);
}

void DrevixObject(JsonWriter* json, const JsonDriveFacts& facts,
                  const AtaDriveSettings* drive) {
  JsonMemberObject(json, "drevix");
  JsonMemberString(json, "version", ToolVersion);
  if (facts.fromDrive) {
    // As the console's Drive line prints it: -1 is 4294967295.
    JsonMemberUnsigned(json, "drive_number", static_cast<unsigned>(facts.driveNumber));
    char path[32];
    snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", facts.driveNumber & 0xFF);
    JsonMemberString(json, "device_path", path);
    if (facts.transport) JsonMemberString(json, "transport", facts.transport);
  }
  if (facts.blocks && facts.blocks->smartArrived) Verdict(json, *facts.blocks, drive);
  // The warning the drive database keeps for the drive's family.
  if (facts.blocks && facts.blocks->kind == DriveAta && drive->warning[0])
    JsonMemberString(json, "drive_warning", drive->warning);
  JsonMemberArray(json, "messages");
  if (facts.messages)
    for (int i = 0; i < facts.messages->count; i++) Message(json, facts.messages->text[i]);
  JsonEndArray(json);
  JsonMemberUnsigned(json, "exit_status", static_cast<uint64_t>(facts.exitStatus));
  JsonEndObject(json);
}

}  // namespace

void Product128(uint64_t a, uint64_t b, unsigned char* product) {
  // Schoolbook multiplication over 32-bit halves, each partial product in
  // 64 bits, carried into four 32-bit words.
  const uint64_t half[2][2] = {{a & 0xFFFFFFFFu, a >> 32}, {b & 0xFFFFFFFFu, b >> 32}};
  uint64_t words[4] = {0, 0, 0, 0};
  for (int i = 0; i < 2; i++) {
    uint64_t carry = 0;
    for (int j = 0; j < 2; j++) {
      uint64_t sum = half[0][i] * half[1][j] + words[i + j] + carry;
      words[i + j] = sum & 0xFFFFFFFFu;
      carry = sum >> 32;
    }
    words[i + 2] += carry;
  }
  for (int i = 0; i < 4; i++) PutLeAt(product, 4 * i, words[i], 4);
}

void JsonDriveObject(JsonWriter* json, const JsonDriveFacts& facts) {
  // An ATA drive's names and formats: the drive's settings, or the common
  // ones when none were given.
  AtaDriveSettings common;
  const AtaDriveSettings* drive = facts.drive;
  if (!drive) {
    SettingsForDrive(NULL, "", "", "", MediumUnknown, &common);
    drive = &common;
  }
  JsonBeginObject(json);
  if (facts.blocks) {
    if (facts.fromDrive || facts.blocks->identifyArrived) Device(json, facts);
    if (facts.blocks->kind == DriveNvme)
      NvmeFacts(json, *facts.blocks, facts.serial);
    else if (facts.blocks->kind == DriveScsi)
      ScsiFacts(json, *facts.blocks, facts.serial);
    else
      AtaFacts(json, *facts.blocks, facts.serial, drive);
    // The time the drive was read, for a drive that gave any of its data.
    if (facts.blocks->identifyArrived || facts.blocks->smartArrived) StampObject(json);
  }
  DrevixObject(json, facts, drive);
  JsonEndObject(json);
}
