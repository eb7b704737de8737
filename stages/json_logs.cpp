#include "stages/json_logs.h"

#include "common/little_endian.h"

namespace {

// {"value": ..., "string": ...} under name.
void ValueAndString(JsonWriter* json, const char* name, uint64_t value, const char* text) {
  JsonMemberObject(json, name);
  JsonMemberUnsigned(json, "value", value);
  JsonMemberString(json, "string", text);
  JsonEndObject(json);
}

// ---- ATA ----

enum { SelfTestRevisionAt = 0, ErrorLogRevisionAt = 0 };

void SelfTestRow(JsonWriter* json, const AtaSelfTestEntry& r) {
  JsonBeginObject(json);
  ValueAndString(json, "type", r.type, AtaSelfTestTypeName(r.type).text);
  JsonMemberObject(json, "status");
  JsonMemberUnsigned(json, "value", r.status);
  JsonMemberString(json, "string", AtaSelfTestStatusName(r.status));
  if (r.status & 0x0F) JsonMemberUnsigned(json, "remaining_percent", (r.status & 0x0Fu) * 10);
  // Aborted, interrupted and fatal results are neither passed nor failed.
  const unsigned result = r.status >> 4;
  if (result < 1 || result > 3) JsonMemberBool(json, "passed", !r.failed);
  JsonEndObject(json);
  JsonMemberUnsigned(json, "lifetime_hours", r.hours);
  if (r.failed && r.failingLba != AtaNoFailingLba) JsonMemberUnsigned(json, "lba", r.failingLba);
  JsonEndObject(json);
}

void SelfTestLog(JsonWriter* json, const unsigned char* log) {
  AtaSelfTestEntry rows[AtaSelfTestDescriptors];
  const int count = AtaSelfTestEntries(log, rows);
  const AtaSelfTestCounts counts = AtaSelfTestCountsOf(rows, count);
  JsonMemberObject(json, "ata_smart_self_test_log");
  JsonMemberObject(json, "standard");
  JsonMemberUnsigned(json, "revision", Le16At(log, SelfTestRevisionAt));
  // An empty log has its count alone, as smartctl writes it.
  if (count > 0) {
    JsonMemberArray(json, "table");
    for (int i = 0; i < count; i++) SelfTestRow(json, rows[i]);
    JsonEndArray(json);
  }
  JsonMemberUnsigned(json, "count", static_cast<uint64_t>(count));
  if (count > 0) {
    JsonMemberUnsigned(json, "error_count_total", static_cast<uint64_t>(counts.failed));
    JsonMemberUnsigned(json, "error_count_outdated", static_cast<uint64_t>(counts.outdated));
  }
  JsonEndObject(json);
  JsonEndObject(json);
}

void ErrorRow(JsonWriter* json, const AtaErrorEntry& e) {
  JsonBeginObject(json);
  JsonMemberSigned(json, "error_number", e.number);
  JsonMemberUnsigned(json, "lifetime_hours", e.hours);
  JsonMemberObject(json, "completion_registers");
  JsonMemberUnsigned(json, "error", e.error);
  JsonMemberUnsigned(json, "status", e.status);
  JsonMemberUnsigned(json, "count", e.count);
  // The LBA registers as they read (low, mid, high), the device register
  // apart.
  JsonMemberUnsigned(json, "lba", e.lba & 0xFFFFFFu);
  JsonMemberUnsigned(json, "device", e.device);
  JsonEndObject(json);
  JsonEndObject(json);
}

// As smartctl writes the summary: an index of 0 is a log with no errors
// (count 0, whatever the device's count says), an index past the five
// structures has the revision alone; otherwise the device's count, at most
// five of them logged, and every structure in use (even with a count of 0).
void ErrorLog(JsonWriter* json, const unsigned char* log) {
  const unsigned newest = AtaErrorNewest(log);
  const unsigned count = newest == 0 ? 0 : AtaErrorCount(log);
  JsonMemberObject(json, "ata_smart_error_log");
  JsonMemberObject(json, "summary");
  JsonMemberUnsigned(json, "revision", log[ErrorLogRevisionAt]);
  if (newest <= AtaErrorStructures) JsonMemberUnsigned(json, "count", count);
  if (newest >= 1 && newest <= AtaErrorStructures) {
    AtaErrorEntry rows[AtaErrorStructures];
    const int logged = AtaErrorEntries(log, rows);
    const unsigned most = AtaErrorStructures;
    JsonMemberUnsigned(json, "logged_count", count < most ? count : most);
    JsonMemberArray(json, "table");
    for (int i = 0; i < logged; i++) ErrorRow(json, rows[i]);
    JsonEndArray(json);
  }
  JsonEndObject(json);
  JsonEndObject(json);
}

// A statistic's flags as smartctl shows them: the top byte, and the
// normalized, DSN-supported and monitored-condition bits as "NDC".
enum { NormalizedFlag = 0x20, DsnFlag = 0x10, ConditionMetFlag = 0x08 };

void StatisticRow(JsonWriter* json, const AtaStatistic& s) {
  JsonBeginObject(json);
  JsonMemberUnsigned(json, "offset", s.offset);
  JsonMemberString(json, "name", s.name);
  JsonMemberUnsigned(json, "size", s.size);
  if (s.valid) JsonMemberSigned(json, "value", s.value);
  JsonMemberObject(json, "flags");
  JsonMemberUnsigned(json, "value", s.flags);
  const char text[] = {s.flags & NormalizedFlag ? 'N' : '-', s.flags & DsnFlag ? 'D' : '-',
                       s.flags & ConditionMetFlag ? 'C' : '-', '\0'};
  JsonMemberString(json, "string", text);
  JsonMemberBool(json, "valid", s.valid);
  JsonMemberBool(json, "normalized", (s.flags & NormalizedFlag) != 0);
  JsonMemberBool(json, "supports_dsn", (s.flags & DsnFlag) != 0);
  JsonMemberBool(json, "monitored_condition_met", (s.flags & ConditionMetFlag) != 0);
  JsonEndObject(json);
  JsonEndObject(json);
}

void Statistics(JsonWriter* json, const unsigned char* statistics) {
  AtaStatistic rows[AtaKnownStatistics];
  const int count = AtaStatistics(statistics, rows);
  JsonMemberObject(json, "ata_device_statistics");
  JsonMemberArray(json, "pages");
  const unsigned pages[] = {StatisticsGeneralPage, StatisticsTemperaturePage,
                            StatisticsSolidStatePage};
  for (unsigned page : pages) {
    if (!AtaStatisticsPageRead(statistics, page)) continue;
    JsonBeginObject(json);
    JsonMemberUnsigned(json, "number", page);
    JsonMemberString(json, "name", AtaStatisticsPageName(page));
    JsonMemberUnsigned(json, "revision", AtaStatisticsPageRevision(statistics, page));
    JsonMemberArray(json, "table");
    for (int i = 0; i < count; i++)
      if (rows[i].page == page) StatisticRow(json, rows[i]);
    JsonEndArray(json);
    JsonEndObject(json);
  }
  JsonEndArray(json);
  JsonEndObject(json);
}

// ---- NVMe ----

enum { PhaseTagBit = 0x01, DoNotRetryBit = 0x4000 };

void NvmeErrorRow(JsonWriter* json, const NvmeErrorEntry& e) {
  const unsigned status = e.statusField >> 1;
  JsonBeginObject(json);
  JsonMemberUnsigned(json, "error_count", e.errorCount);
  JsonMemberUnsigned(json, "submission_queue_id", e.queueId);
  JsonMemberUnsigned(json, "command_id", e.commandId);
  JsonMemberObject(json, "status_field");
  JsonMemberUnsigned(json, "value", status);
  JsonMemberBool(json, "do_not_retry", (status & DoNotRetryBit) != 0);
  JsonMemberUnsigned(json, "status_code_type", status >> 8 & 0x7);
  JsonMemberUnsigned(json, "status_code", status & 0xFF);
  JsonEndObject(json);
  JsonMemberUnsigned(json, "phase_tag", e.statusField & PhaseTagBit);
  JsonMemberUnsigned(json, "parameter_error_location", e.parameterLocation);
  JsonMemberObject(json, "lba");
  JsonMemberUnsigned(json, "value", e.lba);
  JsonEndObject(json);
  JsonMemberUnsigned(json, "nsid", e.nsid);
  JsonEndObject(json);
}

void NvmeErrorLog(JsonWriter* json, const NvmeLogView& logs) {
  NvmeErrorEntry rows[NvmeErrorEntriesRead];
  const int count = NvmeErrorEntries(logs.errorLog, logs.errorEntries, rows);
  JsonMemberObject(json, "nvme_error_information_log");
  JsonMemberUnsigned(json, "read", logs.errorEntries);
  JsonMemberArray(json, "table");
  for (int i = 0; i < count; i++) NvmeErrorRow(json, rows[i]);
  JsonEndArray(json);
  JsonEndObject(json);
}

enum { NsidValid = 0x01, LbaValid = 0x02, SctValid = 0x04, ScValid = 0x08 };

void NvmeSelfTestRow(JsonWriter* json, const NvmeSelfTestEntry& r) {
  JsonBeginObject(json);
  ValueAndString(json, "self_test_code", r.code, NvmeSelfTestCodeName(r.code));
  ValueAndString(json, "self_test_result", r.result, NvmeSelfTestResultName(r.result));
  if (r.result == 7) JsonMemberUnsigned(json, "segment", r.segment);
  JsonMemberUnsigned(json, "power_on_hours", r.hours);
  if (r.validFields & NsidValid) JsonMemberUnsigned(json, "nsid", r.nsid);
  if (r.validFields & LbaValid) JsonMemberUnsigned(json, "lba", r.failingLba);
  if (r.validFields & SctValid) JsonMemberUnsigned(json, "status_code_type", r.statusCodeType);
  if (r.validFields & ScValid) JsonMemberUnsigned(json, "status_code", r.statusCode);
  JsonEndObject(json);
}

void NvmeSelfTestLog(JsonWriter* json, const unsigned char* log) {
  const unsigned running = NvmeSelfTestRunning(log);
  JsonMemberObject(json, "nvme_self_test_log");
  ValueAndString(json, "current_self_test_operation", running,
                 NvmeSelfTestRunningName(running));
  if (running) JsonMemberUnsigned(json, "current_self_test_completion_percent",
                                  NvmeSelfTestCompletion(log));
  NvmeSelfTestEntry rows[NvmeSelfTestResults];
  const int count = NvmeSelfTestEntries(log, rows);
  if (count > 0) {
    JsonMemberArray(json, "table");
    for (int i = 0; i < count; i++) NvmeSelfTestRow(json, rows[i]);
    JsonEndArray(json);
  }
  JsonEndObject(json);
}

AtaLogState KeptState(bool arrived) { return arrived ? LogRead : LogNoDumpFile; }

}  // namespace

AtaLogView KeptAtaLogs(const KeptBlocks& blocks) {
  const AtaLogView view = {
      blocks.selfTestLogArrived ? blocks.selfTestLog : NULL,
      blocks.errorLogArrived ? blocks.errorLog : NULL,
      blocks.statisticsArrived ? blocks.statistics : NULL,
      KeptState(blocks.selfTestLogArrived), KeptState(blocks.errorLogArrived),
      KeptState(blocks.statisticsArrived)};
  return view;
}

NvmeLogView KeptNvmeLogs(const KeptBlocks& blocks) {
  const NvmeLogView view = {
      blocks.errorLogArrived ? blocks.errorLog : NULL,
      blocks.errorLogArrived ? NvmeErrorEntriesToRead(blocks.smart) : 0,
      blocks.selfTestLogArrived ? blocks.selfTestLog : NULL,
      KeptState(blocks.errorLogArrived), KeptState(blocks.selfTestLogArrived)};
  return view;
}

void JsonAtaLogs(JsonWriter* json, const KeptBlocks& blocks) {
  if (blocks.errorLogArrived) ErrorLog(json, blocks.errorLog);
  if (blocks.selfTestLogArrived) SelfTestLog(json, blocks.selfTestLog);
  if (blocks.statisticsArrived) Statistics(json, blocks.statistics);
}

void JsonNvmeLogs(JsonWriter* json, const KeptBlocks& blocks) {
  const NvmeLogView logs = KeptNvmeLogs(blocks);
  if (logs.errorLog) NvmeErrorLog(json, logs);
  if (logs.selfTest) NvmeSelfTestLog(json, logs.selfTest);
}
