// The logs an NVMe drive keeps beside its health log, as the detailed view
// and the JSON document read them: the Error Information log (01h), as
// many entries as the health log counts, 16 at most, and the Device
// Self-test log (06h) where Identify Controller says the drive runs
// self-tests. The decoders read any bytes.
#pragma once

#include <stdint.h>

#include "device/nvme_protocol.h"
#include "stages/ata_logs.h"
#include "stages/health_verdict.h"
#include "stages/stage_steps.h"

// Identify Controller's OACS (bytes 256-257) bit 4: Device Self-test.
bool NvmeSelfTestsSupported(const unsigned char* controller);
// The entries of the Error Information log to read: the health log's
// count (bytes 176-191), NvmeErrorEntriesRead at most.
unsigned NvmeErrorEntriesToRead(const unsigned char* healthLog);

// ---- Error Information log ----

struct NvmeErrorEntry {
  uint64_t errorCount;   // the error's number, 0 for an unused entry
  unsigned queueId;      // submission queue id
  unsigned commandId;
  unsigned statusField;  // bits 15-1 of the completion's status, bit 0 phase
  unsigned parameterLocation;
  uint64_t lba;
  uint32_t nsid;
};
// The entries in use (error count not 0) of entries 64-byte entries, in
// the log's order (the newest first); returns how many.
int NvmeErrorEntries(const unsigned char* log, unsigned entries, NvmeErrorEntry* rows);

// ---- Device Self-test log ----

enum { NvmeSelfTestResults = 20 };
struct NvmeSelfTestEntry {
  int number;          // from 1, the newest first
  unsigned code;       // the test: 1 short, 2 extended
  unsigned result;     // 0 without error ... 9 aborted by a sanitize
  unsigned segment;    // the failing segment
  unsigned validFields;  // bit 0 NSID, bit 1 LBA, bit 2 SCT, bit 3 SC
  uint64_t hours;
  uint32_t nsid;
  uint64_t failingLba;
  unsigned statusCodeType, statusCode;
  bool failed;         // results 5, 6, 7: a fault found
  bool outdated;       // failed, and a newer extended test passed
};
// The current operation (byte 0: 0 none, 1 short, 2 extended) and its
// completion (byte 1, percent).
unsigned NvmeSelfTestRunning(const unsigned char* log);
unsigned NvmeSelfTestCompletion(const unsigned char* log);
// The results in use (result not Fh), newest first; returns how many.
int NvmeSelfTestEntries(const unsigned char* log, NvmeSelfTestEntry* rows);
// In words, by smartctl's texts: "Short", "Extended", "Vendor specific";
// "Completed without error", "Aborted: Self-test command", ...; the
// current operation: "No self-test in progress", "Short self-test in
// progress", ...
const char* NvmeSelfTestCodeName(unsigned code);
const char* NvmeSelfTestResultName(unsigned result);
const char* NvmeSelfTestRunningName(unsigned operation);

// ---- the stage's view of them ----

struct NvmeLogView {
  const unsigned char* errorLog;   // NvmeErrorLogBytes, NULL when not read
  unsigned errorEntries;           // entries read
  const unsigned char* selfTest;   // NvmeSelfTestLogBytes, NULL when not read
  AtaLogState errorLogState, selfTestState;
};
NvmeLogView NvmeLogViewOf(const StageBlocks& blocks);

// The lines after the data read and written: the error entries in brief,
// the newest five, and the self-test table; a log not kept or refused has
// a line saying so.
void EmitNvmeLogLines(const NvmeLogView& logs, DetailLineSink emit, void* context);
// The newest self-test result as the table shows it, header first; "no
// tests logged" for a log of none.
void EmitNewestNvmeSelfTest(const unsigned char* log, DetailLineSink emit, void* context);
// WARNING for a failed self-test that no newer extended test outdated.
void NvmeLogRules(const NvmeLogView& logs, HealthReasonSink found, void* context);

// ---- the block steps ----

bool FetchNvmeErrorLog(unsigned char* log, const StageBlocks& sofar);
bool FetchNvmeSelfTestLog(unsigned char* log, const StageBlocks& sofar);
bool NvmeErrorLogKept(const StageBlocks& sofar);
bool NvmeSelfTestLogKept(const StageBlocks& sofar);

constexpr BlockStep kNvmeLogSteps[] = {
    {ErrorLogBlock, NvmeErrorLogBytes, "errorlog.bin", "Error log", NULL,
     "Read Error log file Error\n", FetchNvmeErrorLog, NULL, true, NvmeErrorLogKept},
    {SelfTestLogBlock, NvmeSelfTestLogBytes, "selftest.bin", "Self-test log", NULL,
     "Read Self-test log file Error\n", FetchNvmeSelfTestLog, NULL, true,
     NvmeSelfTestLogKept},
};
