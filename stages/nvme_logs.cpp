#include "stages/nvme_logs.h"

#include <stdio.h>

#include "common/little_endian.h"
#include "common/run_state.h"
#include "device/drive_access.h"

namespace {

enum { OacsAt = 256, OacsSelfTest = 0x10 };
enum { ErrorLogEntriesAt = 176 };

// Error Information log entry: count, queue, command, status, parameter
// error location, LBA, NSID.
enum {
  EntryCountAt = 0,
  EntryQueueAt = 8,
  EntryCommandAt = 10,
  EntryStatusAt = 12,
  EntryParameterAt = 14,
  EntryLbaAt = 16,
  EntryNsidAt = 24
};

// Device Self-test log: the current operation and its completion, then 20
// results of 28 bytes from byte 4, the newest first.
enum { RunningAt = 0, CompletionAt = 1, ResultsAt = 4, ResultBytes = 28 };
enum {
  ResultStatusAt = 0,
  ResultSegmentAt = 1,
  ResultValidAt = 2,
  ResultHoursAt = 4,
  ResultNsidAt = 12,
  ResultLbaAt = 16,
  ResultSctAt = 24,
  ResultScAt = 25
};
enum { UnusedResult = 0xF, ExtendedTestCode = 2, FailingLbaValid = 0x02 };

const NamedCode kCodes[] = {{1, "Short"}, {2, "Extended"}, {0xE, "Vendor specific"}};
const NamedCode kResults[] = {
    {0, "Completed without error"},
    {1, "Aborted: Self-test command"},
    {2, "Aborted: Controller Reset"},
    {3, "Aborted: Namespace removed"},
    {4, "Aborted: Format NVM command"},
    {5, "Fatal or unknown test error"},
    {6, "Completed: unknown failed segment"},
    {7, "Completed: failed segments"},
    {8, "Aborted: unknown reason"},
    {9, "Aborted: sanitize operation"},
};
const NamedCode kRunning[] = {{0, "No self-test in progress"},
                              {1, "Short self-test in progress"},
                              {2, "Extended self-test in progress"},
                              {0xE, "Vendor specific self-test in progress"}};

enum { ErrorsShown = 5 };

void EmitErrors(const NvmeLogView& logs, DetailLineSink emit, void* context) {
  NvmeErrorEntry rows[NvmeErrorEntriesRead];
  const int count = NvmeErrorEntries(logs.errorLog, logs.errorEntries, rows);
  if (count == 0) return EmitLogLine(emit, context, "Error log", "no errors logged");
  char text[DetailLineBytes];
  snprintf(text, sizeof text, "%d entr%s read, the newest first", count,
           count == 1 ? "y" : "ies");
  EmitLogLine(emit, context, "Error log", text);
  for (int i = 0; i < count && i < ErrorsShown; i++)
    EmitDetailLine(emit, context,
                   "  error %llu: queue %u, command %04Xh, status %04Xh, LBA %llu, NSID %lu\n",
                   static_cast<unsigned long long>(rows[i].errorCount), rows[i].queueId,
                   rows[i].commandId, rows[i].statusField,
                   static_cast<unsigned long long>(rows[i].lba),
                   static_cast<unsigned long>(rows[i].nsid));
}

// The table of the first `most` results, newest first.
void EmitSelfTestTable(const unsigned char* log, int most, DetailLineSink emit, void* context) {
  NvmeSelfTestEntry rows[NvmeSelfTestResults];
  int count = NvmeSelfTestEntries(log, rows);
  if (count > most) count = most;
  if (count == 0) return EmitLogLine(emit, context, "Self-test log", "no tests logged");
  EmitLogLine(emit, context, "Self-test log", "newest first");
  EmitDetailLine(emit, context, "%4s %-15s %-33s %8s %s\n", "Num", "Type", "Result", "Hours",
                 "Failing LBA");
  for (int i = 0; i < count; i++) {
    const NvmeSelfTestEntry& r = rows[i];
    char lba[24] = "-";
    if (r.validFields & FailingLbaValid)
      snprintf(lba, sizeof lba, "%llu", static_cast<unsigned long long>(r.failingLba));
    EmitDetailLine(emit, context, "%4d %-15s %-33s %8llu %s\n", r.number,
                   NvmeSelfTestCodeName(r.code), NvmeSelfTestResultName(r.result),
                   static_cast<unsigned long long>(r.hours), lba);
  }
}

void EmitSelfTests(const unsigned char* log, DetailLineSink emit, void* context) {
  const unsigned running = NvmeSelfTestRunning(log);
  if (running != 0) {
    char text[DetailLineBytes];
    snprintf(text, sizeof text, "%s, %u %% done", NvmeSelfTestRunningName(running),
             NvmeSelfTestCompletion(log));
    EmitLogLine(emit, context, "Self-test running", text);
  }
  EmitSelfTestTable(log, NvmeSelfTestResults, emit, context);
}

}  // namespace

void EmitNewestNvmeSelfTest(const unsigned char* log, DetailLineSink emit, void* context) {
  EmitSelfTestTable(log, 1, emit, context);
}

bool NvmeSelfTestsSupported(const unsigned char* controller) {
  return (Le16At(controller, OacsAt) & OacsSelfTest) != 0;
}

unsigned NvmeErrorEntriesToRead(const unsigned char* healthLog) {
  // The count is 128 bits; anything past the low 64 is more than 16.
  const uint64_t low = Le64At(healthLog, ErrorLogEntriesAt);
  const uint64_t high = Le64At(healthLog, ErrorLogEntriesAt + 8);
  const unsigned most = NvmeErrorEntriesRead;
  return high != 0 || low > most ? most : static_cast<unsigned>(low);
}

int NvmeErrorEntries(const unsigned char* log, unsigned entries, NvmeErrorEntry* rows) {
  int count = 0;
  for (unsigned i = 0; i < entries && i < NvmeErrorEntriesRead; i++) {
    const unsigned char* e = log + NvmeErrorEntryBytes * i;
    const uint64_t errorCount = Le64At(e, EntryCountAt);
    if (errorCount == 0) continue;
    NvmeErrorEntry& r = rows[count++];
    r.errorCount = errorCount;
    r.queueId = Le16At(e, EntryQueueAt);
    r.commandId = Le16At(e, EntryCommandAt);
    r.statusField = Le16At(e, EntryStatusAt);
    r.parameterLocation = Le16At(e, EntryParameterAt);
    r.lba = Le64At(e, EntryLbaAt);
    r.nsid = Le32At(e, EntryNsidAt);
  }
  return count;
}

unsigned NvmeSelfTestRunning(const unsigned char* log) { return log[RunningAt] & 0x0F; }

unsigned NvmeSelfTestCompletion(const unsigned char* log) { return log[CompletionAt] & 0x7F; }

int NvmeSelfTestEntries(const unsigned char* log, NvmeSelfTestEntry* rows) {
  int count = 0;
  bool extendedPassed = false;
  for (int i = 0; i < NvmeSelfTestResults; i++) {
    const unsigned char* d = log + ResultsAt + ResultBytes * i;
    if ((d[ResultStatusAt] & 0x0F) == UnusedResult) continue;
    NvmeSelfTestEntry& r = rows[count];
    r.number = ++count;
    r.code = d[ResultStatusAt] >> 4;
    r.result = d[ResultStatusAt] & 0x0F;
    r.segment = d[ResultSegmentAt];
    r.validFields = d[ResultValidAt];
    r.hours = Le64At(d, ResultHoursAt);
    r.nsid = Le32At(d, ResultNsidAt);
    r.failingLba = Le64At(d, ResultLbaAt);
    r.statusCodeType = d[ResultSctAt];
    r.statusCode = d[ResultScAt];
    r.failed = r.result >= 5 && r.result <= 7;
    r.outdated = r.failed && extendedPassed;
    extendedPassed = extendedPassed || (r.code == ExtendedTestCode && r.result == 0);
  }
  return count;
}

const char* NvmeSelfTestCodeName(unsigned code) { return NameOf(kCodes, code, "Unknown"); }

const char* NvmeSelfTestResultName(unsigned result) {
  return NameOf(kResults, result, "Unknown result");
}

const char* NvmeSelfTestRunningName(unsigned operation) {
  return NameOf(kRunning, operation, "Unknown self-test in progress");
}

NvmeLogView NvmeLogViewOf(const StageBlocks& blocks) {
  NvmeLogView view = {NULL, 0, NULL, LogStateOf(blocks, ErrorLogBlock),
                      LogStateOf(blocks, SelfTestLogBlock)};
  if (view.errorLogState == LogRead) {
    view.errorLog = blocks.block[ErrorLogBlock];
    view.errorEntries = NvmeErrorEntriesToRead(blocks.block[SmartDataBlock]);
  }
  if (view.selfTestState == LogRead) view.selfTest = blocks.block[SelfTestLogBlock];
  return view;
}

void EmitNvmeLogLines(const NvmeLogView& logs, DetailLineSink emit, void* context) {
  // Every controller keeps the error log: one not read for a count of 0
  // has no entries.
  if (logs.errorLogState == LogNotKept)
    EmitLogLine(emit, context, "Error log", "no errors logged");
  else if (!EmitLogStateLine(logs.errorLogState, "Error log", emit, context))
    EmitErrors(logs, emit, context);
  if (!EmitLogStateLine(logs.selfTestState, "Self-test log", emit, context))
    EmitSelfTests(logs.selfTest, emit, context);
}

void NvmeLogRules(const NvmeLogView& logs, HealthReasonSink found, void* context) {
  if (!logs.selfTest) return;
  NvmeSelfTestEntry rows[NvmeSelfTestResults];
  const int count = NvmeSelfTestEntries(logs.selfTest, rows);
  for (int i = 0; i < count; i++) {
    if (!rows[i].failed || rows[i].outdated) continue;
    FoundReason(found, context, ReasonWarning, "self-test %d (%s) %s", rows[i].number,
                NvmeSelfTestCodeName(rows[i].code), NvmeSelfTestResultName(rows[i].result));
    return;
  }
}

bool NvmeErrorLogKept(const StageBlocks& sofar) {
  return NvmeErrorEntriesToRead(sofar.block[SmartDataBlock]) > 0;
}

bool NvmeSelfTestLogKept(const StageBlocks& sofar) {
  return NvmeSelfTestsSupported(sofar.block[IdentifyBlock]);
}

bool FetchNvmeErrorLog(unsigned char* log, const StageBlocks& sofar) {
  const NvmeQuery query = {NvmeLogPageData, NvmeErrorLogId, 0};
  const unsigned entries = NvmeErrorEntriesToRead(sofar.block[SmartDataBlock]);
  return NvmeDataIn(DriveNumber, &query, log, NvmeErrorEntryBytes * entries) != 0;
}

bool FetchNvmeSelfTestLog(unsigned char* log, const StageBlocks&) {
  const NvmeQuery query = {NvmeLogPageData, NvmeSelfTestLogId, 0};
  return NvmeDataIn(DriveNumber, &query, log, NvmeSelfTestLogBytes) != 0;
}
