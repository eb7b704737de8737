// The logs an ATA drive keeps beside its SMART data, as the detailed view
// and the JSON document read them with SMART READ LOG: the self-test log
// (06h), the summary error log (01h) and the device statistics (04h, found
// through the log directory, 00h). The decoders read any bytes; the block
// steps fetch each log only where the drive says it keeps it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "stages/health_verdict.h"
#include "stages/stage_steps.h"

// Log addresses, and the sizes the stage keeps of each.
enum {
  AtaLogDirectory = 0x00,
  AtaSummaryErrorLog = 0x01,
  AtaDeviceStatisticsLog = 0x04,
  AtaSelfTestLog = 0x06
};
enum { AtaLogSectorBytes = 512 };
// Device statistics: sectors 0 to 7 of the log (the list of pages, then
// the pages by number; 01h general, 05h temperature, 07h solid state).
enum { AtaStatisticsSectors = 8, AtaStatisticsBytes = 8 * 512 };

// What SMART READ DATA says the drive supports: self-tests (byte 367 bit 4)
// and error logging (byte 370 bit 0).
bool AtaSelfTestsSupported(const unsigned char* smart);
bool AtaErrorLoggingSupported(const unsigned char* smart);
// What IDENTIFY DEVICE says of the General Purpose Logging feature set
// (word 84 or word 87 bit 5, each word read where its bits 15-14 are 01b).
// Device statistics came with ACS-2, years after that feature set, so a
// drive without it keeps no statistics, and the log directory is not asked
// of it: an old drive aborts the request, which costs a libata error
// recovery on Linux.
bool AtaGeneralPurposeLoggingSupported(const unsigned char* identify);
// The sectors the log directory gives the log at address (0: none).
unsigned AtaLogSectors(const unsigned char* directory, unsigned address);
// True when the 512 bytes sum to 0 modulo 256, as the self-test and error
// logs keep their checksum in byte 511.
bool AtaLogChecksumOk(const unsigned char* sector);

// ---- self-test log ----

enum { AtaSelfTestDescriptors = 21 };
const uint32_t AtaNoFailingLba = 0xFFFFFFFFu;
// One logged test. number counts from 1, the newest first.
struct AtaSelfTestEntry {
  int number;
  unsigned type;      // the subcommand the test was started with
  unsigned status;    // the execution status byte
  unsigned hours;     // power-on hours when it ended
  uint32_t failingLba;  // LBA of the first failure; AtaNoFailingLba: none
  // smartctl's reading of the entry: it failed (read, electrical, servo,
  // handling damage, fatal or unknown failure), or it is an extended test
  // that completed without error.
  bool failed;
  bool extendedPassed;
  // A failed test older than a newer extended test that passed.
  bool outdated;
};
// The descriptors in use (any byte not 0), newest first: the ring's newest
// is at the index of byte 508 (1-21; 0 is an empty log, whatever the
// descriptors hold; past 21 the first descriptor), the ring wraps.
// Fills up to AtaSelfTestDescriptors rows and returns how many.
int AtaSelfTestEntries(const unsigned char* log, AtaSelfTestEntry* rows);
// Failed tests: all, and those outdated by a newer passed extended test.
struct AtaSelfTestCounts {
  int failed;
  int outdated;
};
AtaSelfTestCounts AtaSelfTestCountsOf(const AtaSelfTestEntry* rows, int count);
// The test's type in words ("Short offline", "Extended offline", ...; a
// subcommand with no name "Vendor (0x40)" or "Reserved (0x05)"), and an
// execution status in words ("Completed without error", "Completed: read
// failure", "Self-test routine in progress", "Unknown status (0x9)", ...),
// as smartctl words them.
struct AtaTestTypeWords {
  char text[24];
};
AtaTestTypeWords AtaSelfTestTypeName(unsigned type);
const char* AtaSelfTestStatusName(unsigned status);

// ---- summary error log ----

enum { AtaErrorStructures = 5, AtaErrorStructureBytes = 90 };
struct AtaErrorEntry {
  int number;          // the device's count of the error (the newest: count;
                       // a structure past the count: 0 or less)
  unsigned hours;      // power-on hours when it happened
  unsigned error;      // error register
  unsigned status;     // status register
  unsigned count;      // count register
  uint32_t lba;        // LBA (28 bits: low, mid, high, device bits 3-0)
  unsigned device;     // device register
};
// The device's count of errors (bytes 452-453).
unsigned AtaErrorCount(const unsigned char* log);
// The index of the newest error structure (byte 1; 1-5, 0: no errors).
unsigned AtaErrorNewest(const unsigned char* log);
// The error structures in use (any byte not 0), newest first from the index
// of byte 1 (none for an index not 1-5), all five whatever the count says,
// as smartctl lists them; returns how many.
int AtaErrorEntries(const unsigned char* log, AtaErrorEntry* rows);

// ---- device statistics ----

// A statistic of a page as the page keeps it.
struct AtaStatistic {
  unsigned page;
  unsigned offset;    // in the page
  const char* name;   // smartctl's name ("Power-on Hours")
  unsigned size;      // bytes of the value: 1, 2, 4 or 6
  bool isSigned;      // a temperature: one signed byte
  unsigned flags;     // bits 63-56 of the statistic
  bool supported;     // bit 63
  bool valid;         // bit 62
  int64_t value;
};
// The page numbers the list in sector 0 gives, at most AtaStatisticsSectors.
// A page is read only where the statistics hold its sector: its header
// (bytes 0-1 revision, byte 2 the page's number) says so.
bool AtaStatisticsPageRead(const unsigned char* statistics, unsigned page);
unsigned AtaStatisticsPageRevision(const unsigned char* statistics, unsigned page);
const char* AtaStatisticsPageName(unsigned page);
// The statistics the view and the document know of pages 01h, 05h and
// 07h that the drive supports, in page and offset order; returns how many
// (room: AtaKnownStatistics).
enum { AtaKnownStatistics = 24 };
int AtaStatistics(const unsigned char* statistics, AtaStatistic* rows);
// The named statistic, when the drive has it valid.
bool AtaStatisticValue(const unsigned char* statistics, unsigned page,
                       unsigned offset, int64_t* value);
enum { StatisticsGeneralPage = 1, StatisticsTemperaturePage = 5, StatisticsSolidStatePage = 7 };
enum { EnduranceUsedAt = 8 };

// ---- the stage's view of them ----

// Why a log is not in the view.
enum AtaLogState { LogRead, LogNotKept, LogRefused, LogNoDumpFile };
struct AtaLogView {
  const unsigned char* selfTest;    // 512 bytes, NULL when not read
  const unsigned char* errorLog;    // 512 bytes, NULL when not read
  const unsigned char* statistics;  // AtaStatisticsBytes, NULL when not read
  AtaLogState selfTestState, errorLogState, statisticsState;
};
AtaLogView AtaLogViewOf(const StageBlocks& blocks);

// Shared by the logs of both kinds of drive. The state of the named log as
// the stage brought it.
AtaLogState LogStateOf(const StageBlocks& blocks, StageBlockName name);
// A log's line as the summary lines are laid out: "<label> : <value>".
void EmitLogLine(DetailLineSink emit, void* context, const char* label, const char* value);
// The line of a log that is not read ("not kept by the drive", "not read
// (the drive refused it)", none for a dump file not there); true when the
// log was not read and so has no more lines.
bool EmitLogStateLine(AtaLogState state, const char* label, DetailLineSink emit,
                      void* context);
// A code's words from a table of them; other for a code not in it.
struct NamedCode {
  unsigned code;
  const char* name;
};
template <int Count>
const char* NameOf(const NamedCode (&table)[Count], unsigned code, const char* other) {
  for (const NamedCode& entry : table)
    if (entry.code == code) return entry.name;
  return other;
}

// The view's lines of the logs, after the summary lines: the self-test
// table, newest first; the error count and its newest five errors; the
// device statistics and "Endurance used: N %". A log the drive does not
// keep or refused has one line saying so; one whose dump file a run over
// dump files does not find has none.
void EmitAtaLogLines(const AtaLogView& logs, DetailLineSink emit, void* context);

// The newest test of a self-test log as the table shows it, header first;
// "no tests logged" for an empty log.
void EmitNewestSelfTest(const unsigned char* log, DetailLineSink emit, void* context);

// The verdict's rules over the logs: WARNING for a failed self-test no
// newer extended test outdated, for errors the error log counts, and for
// endurance used of 100 % or more.
void AtaLogRules(const AtaLogView& logs, HealthReasonSink found, void* context);

// ---- the block steps ----

bool FetchSelfTestLog(unsigned char* log, const StageBlocks& sofar);
bool FetchErrorLog(unsigned char* log, const StageBlocks& sofar);
bool FetchLogDirectory(unsigned char* directory, const StageBlocks& sofar);
bool FetchStatistics(unsigned char* statistics, const StageBlocks& sofar);
void CheckSelfTestLog(const unsigned char* log);
void CheckErrorLog(const unsigned char* log);
bool SelfTestLogKept(const StageBlocks& sofar);
bool ErrorLogKept(const StageBlocks& sofar);
bool LogDirectoryKept(const StageBlocks& sofar);
bool StatisticsKept(const StageBlocks& sofar);

constexpr BlockStep kAtaLogSteps[] = {
    {SelfTestLogBlock, AtaLogSectorBytes, "selftest.bin", "Self-test log", NULL,
     "Read Self-test log file Error\n", FetchSelfTestLog, CheckSelfTestLog, true,
     SelfTestLogKept},
    {ErrorLogBlock, AtaLogSectorBytes, "errorlog.bin", "Error log", NULL,
     "Read Error log file Error\n", FetchErrorLog, CheckErrorLog, true, ErrorLogKept},
    {LogDirectoryBlock, AtaLogSectorBytes, NULL, "Log directory", NULL, NULL,
     FetchLogDirectory, NULL, true, LogDirectoryKept},
    {StatisticsBlock, AtaStatisticsBytes, "devstat.bin", "Device statistics", NULL,
     "Read Device statistics file Error\n", FetchStatistics, NULL, true, StatisticsKept},
};
