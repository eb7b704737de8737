#include "stages/ata_logs.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "common/little_endian.h"
#include "common/output.h"
#include "stages/block_bytes.h"

namespace {

// SMART READ DATA: the off-line collection capability and the error
// logging capability.
enum { OfflineCapabilityAt = 367, SelfTestCapable = 0x10 };
enum { ErrorLoggingAt = 370, ErrorLoggingCapable = 0x01 };
// IDENTIFY DEVICE words 84 and 87 (command set supported, and its copy
// among the enabled ones): bits 15-14 01b where the word is valid, bit 5
// the General Purpose Logging feature set.
enum { FeatureSupportWordAt = 2 * 84, FeatureDefaultWordAt = 2 * 87 };
enum { FeatureWordValidMask = 0xC000, FeatureWordValid = 0x4000, GeneralPurposeLogging = 0x0020 };

// Self-test log: revision, 21 descriptors of 24 bytes from byte 2, the
// index of the newest (1-21) in byte 508.
enum { DescriptorsAt = 2, DescriptorBytes = 24, NewestDescriptorAt = 508 };
// Within a descriptor: the subcommand, the status byte, the power-on hours,
// the LBA of the first failure.
enum { TestTypeAt = 0, TestStatusAt = 1, TestHoursAt = 2, FailingLbaAt = 5 };
enum { ExtendedTest = 0x02, CaptiveBit = 0x80 };

// Summary error log: the index of the newest structure in byte 1, five
// structures of 90 bytes from byte 2, the device's count at 452-453.
enum { NewestErrorAt = 1, ErrorStructuresAt = 2, DeviceErrorCountAt = 452 };
// Within a structure, after its five 12-byte command structures: error,
// count, LBA low, mid and high, device, status; the hours at the end.
enum {
  ErrorRegisterAt = 61,
  ErrorCountAt = 62,
  ErrorLbaAt = 63,
  ErrorDeviceAt = 66,
  ErrorStatusAt = 67,
  ErrorHoursAt = 88
};

// Device statistics: sector 0 lists the pages (count at byte 8, numbers
// from byte 9); each page has an 8-byte header (revision, then its number
// at byte 2) and 8-byte statistics.
enum { PageCountAt = 8, PageNumbersAt = 9, PageNumberAt = 2 };
enum { StatisticBytes = 8, StatisticFlagsAt = 7 };
enum { StatisticSupported = 0x80, StatisticValid = 0x40 };

// The self-test types and results by the words smartctl gives them.
const NamedCode kTestTypes[] = {
    {0x00, "Offline"},          {0x01, "Short offline"},
    {0x02, "Extended offline"}, {0x03, "Conveyance offline"},
    {0x04, "Selective offline"}, {0x7F, "Abort offline test"},
    {0x81, "Short captive"},    {0x82, "Extended captive"},
    {0x83, "Conveyance captive"}, {0x84, "Selective captive"},
};
const NamedCode kTestResults[] = {
    {0x0, "Completed without error"},       {0x1, "Aborted by host"},
    {0x2, "Interrupted (host reset)"},      {0x3, "Fatal or unknown error"},
    {0x4, "Completed: unknown failure"},    {0x5, "Completed: electrical failure"},
    {0x6, "Completed: servo/seek failure"}, {0x7, "Completed: read failure"},
    {0x8, "Completed: handling damage??"},  {0x9, "Unknown status (0x9)"},
    {0xA, "Unknown status (0xa)"},          {0xB, "Unknown status (0xb)"},
    {0xC, "Unknown status (0xc)"},          {0xD, "Unknown status (0xd)"},
    {0xE, "Unknown status (0xe)"},          {0xF, "Self-test routine in progress"},
};
// The results that are a failure of the drive (3 to 8).
bool ResultFailed(unsigned status) { return status >> 4 >= 0x3 && status >> 4 <= 0x8; }

// The statistics of pages 01h, 05h and 07h by smartctl's names.
struct KnownStatistic {
  unsigned page;
  unsigned offset;
  const char* name;
  unsigned size;
  bool isSigned;
};
const KnownStatistic kKnownStatistics[] = {
    {1, 8, "Lifetime Power-On Resets", 4, false},
    {1, 16, "Power-on Hours", 4, false},
    {1, 24, "Logical Sectors Written", 6, false},
    {1, 32, "Number of Write Commands", 6, false},
    {1, 40, "Logical Sectors Read", 6, false},
    {1, 48, "Number of Read Commands", 6, false},
    {5, 8, "Current Temperature", 1, true},
    {5, 16, "Average Short Term Temperature", 1, true},
    {5, 24, "Average Long Term Temperature", 1, true},
    {5, 32, "Highest Temperature", 1, true},
    {5, 40, "Lowest Temperature", 1, true},
    {7, 8, "Percentage Used Endurance Indicator", 1, false},
};
static_assert(sizeof kKnownStatistics / sizeof kKnownStatistics[0] <= AtaKnownStatistics,
              "room for every known statistic");
const NamedCode kPageNames[] = {{1, "General Statistics"},
                                {5, "Temperature Statistics"},
                                {7, "Solid State Device Statistics"}};

bool Nonzero(const unsigned char* bytes, size_t length) {
  for (size_t i = 0; i < length; i++)
    if (bytes[i]) return true;
  return false;
}

const unsigned char* PageOf(const unsigned char* statistics, unsigned page) {
  return statistics + AtaLogSectorBytes * page;
}

// Reads one statistic as the page keeps it.
AtaStatistic StatisticOf(const unsigned char* statistics, const KnownStatistic& known) {
  const unsigned char* at = PageOf(statistics, known.page) + known.offset;
  AtaStatistic s = {known.page, known.offset, known.name, known.size, known.isSigned,
                    at[StatisticFlagsAt], false, false, 0};
  s.supported = (s.flags & StatisticSupported) != 0;
  s.valid = (s.flags & StatisticValid) != 0;
  s.value = known.isSigned ? static_cast<int64_t>(static_cast<signed char>(at[0]))
                           : static_cast<int64_t>(LeAt(at, 0, static_cast<int>(known.size)));
  return s;
}

// ---- view ----

// The table of the first `most` tests, newest first.
void EmitSelfTestTable(const unsigned char* log, int most, DetailLineSink emit, void* context) {
  AtaSelfTestEntry rows[AtaSelfTestDescriptors];
  int count = AtaSelfTestEntries(log, rows);
  if (count == 0) return EmitLogLine(emit, context, "Self-test log", "no tests logged");
  if (count > most) count = most;
  EmitLogLine(emit, context, "Self-test log", "newest first");
  EmitDetailLine(emit, context, "%4s %-18s %-29s %5s %6s %s\n", "Num", "Type", "Status",
                 "Left", "Hours", "First failing LBA");
  for (int i = 0; i < count; i++) {
    const AtaSelfTestEntry& r = rows[i];
    char lba[16] = "-";
    if (r.failed && r.failingLba != AtaNoFailingLba)
      snprintf(lba, sizeof lba, "%lu", static_cast<unsigned long>(r.failingLba));
    EmitDetailLine(emit, context, "%4d %-18s %-29s %3u %% %6u %s\n", r.number,
                   AtaSelfTestTypeName(r.type).text, AtaSelfTestStatusName(r.status),
                   (r.status & 0x0F) * 10, r.hours, lba);
  }
}

enum { ErrorsShown = 5 };

void EmitErrors(const unsigned char* log, DetailLineSink emit, void* context) {
  const unsigned count = AtaErrorCount(log);
  if (count == 0) return EmitLogLine(emit, context, "Error log", "no errors logged");
  char text[DetailLineBytes];
  snprintf(text, sizeof text, "%u error%s, the newest first", count, count == 1 ? "" : "s");
  EmitLogLine(emit, context, "Error log", text);
  AtaErrorEntry rows[AtaErrorStructures];
  const int logged = AtaErrorEntries(log, rows);
  // Structures past the device's count (numbered 0 or less) are left out.
  for (int i = 0; i < logged && i < ErrorsShown && rows[i].number > 0; i++)
    EmitDetailLine(emit, context,
                   "  error %d at %u h: status %02Xh, error %02Xh, count %u, LBA %lu\n",
                   rows[i].number, rows[i].hours, rows[i].status, rows[i].error,
                   rows[i].count, static_cast<unsigned long>(rows[i].lba));
}

// A device statistic's line when the drive has it valid.
void EmitStatistic(const unsigned char* statistics, unsigned page, unsigned offset,
                   const char* label, DetailLineSink emit, void* context) {
  int64_t value;
  if (!AtaStatisticValue(statistics, page, offset, &value)) return;
  EmitDetailLine(emit, context, "  %-18s : %lld\n", label, static_cast<long long>(value));
}

void EmitStatistics(const unsigned char* statistics, DetailLineSink emit, void* context) {
  EmitDetailLine(emit, context, "Device statistics:\n");
  EmitStatistic(statistics, 1, 16, "Power on hours", emit, context);
  EmitStatistic(statistics, 1, 24, "Sectors written", emit, context);
  EmitStatistic(statistics, 1, 40, "Sectors read", emit, context);
  EmitStatistic(statistics, 5, 8, "Temperature", emit, context);
  EmitStatistic(statistics, 5, 32, "Highest temp.", emit, context);
  EmitStatistic(statistics, 5, 40, "Lowest temp.", emit, context);
  int64_t used;
  if (AtaStatisticValue(statistics, StatisticsSolidStatePage, EnduranceUsedAt, &used))
    EmitDetailLine(emit, context, "Endurance used: %lld %%\n", static_cast<long long>(used));
}

void CheckLog(const unsigned char* log, const char* message) {
  if (!AtaLogChecksumOk(log)) PrintFailure("%s checksum error!\n", message);
}

}  // namespace

bool AtaSelfTestsSupported(const unsigned char* smart) {
  return (smart[OfflineCapabilityAt] & SelfTestCapable) != 0;
}

bool AtaErrorLoggingSupported(const unsigned char* smart) {
  return (smart[ErrorLoggingAt] & ErrorLoggingCapable) != 0;
}

bool AtaGeneralPurposeLoggingSupported(const unsigned char* identify) {
  for (size_t at : {FeatureSupportWordAt, FeatureDefaultWordAt}) {
    const unsigned word = Le16At(identify, at);
    if ((word & FeatureWordValidMask) == FeatureWordValid && (word & GeneralPurposeLogging))
      return true;
  }
  return false;
}

unsigned AtaLogSectors(const unsigned char* directory, unsigned address) {
  return address == 0 || address > 0xFF ? 0 : Le16At(directory, 2 * address);
}

bool AtaLogChecksumOk(const unsigned char* sector) { return (BlockByteSum(sector) & 0xFF) == 0; }

int AtaSelfTestEntries(const unsigned char* log, AtaSelfTestEntry* rows) {
  const unsigned newest = log[NewestDescriptorAt];
  int count = 0;
  // Index 0 is an empty log whatever the descriptors hold; an index past
  // the ring still shows what the log holds, from the first descriptor on.
  if (newest == 0) return 0;
  const unsigned start = newest <= AtaSelfTestDescriptors ? newest - 1 : 0;
  bool extendedPassed = false;
  for (int k = 0; k < AtaSelfTestDescriptors; k++) {
    const unsigned slot = (start + AtaSelfTestDescriptors - k) % AtaSelfTestDescriptors;
    const unsigned char* d = log + DescriptorsAt + DescriptorBytes * slot;
    if (!Nonzero(d, DescriptorBytes)) continue;
    AtaSelfTestEntry& r = rows[count];
    r.number = ++count;
    r.type = d[TestTypeAt];
    r.status = d[TestStatusAt];
    r.hours = Le16At(d, TestHoursAt);
    r.failingLba = Le32At(d, FailingLbaAt);
    r.failed = ResultFailed(r.status);
    r.extendedPassed = (r.type & ~unsigned{CaptiveBit}) == ExtendedTest && r.status >> 4 == 0;
    r.outdated = r.failed && extendedPassed;
    extendedPassed = extendedPassed || r.extendedPassed;
  }
  return count;
}

AtaSelfTestCounts AtaSelfTestCountsOf(const AtaSelfTestEntry* rows, int count) {
  AtaSelfTestCounts counts = {0, 0};
  for (int i = 0; i < count; i++) {
    counts.failed += rows[i].failed;
    counts.outdated += rows[i].outdated;
  }
  return counts;
}

AtaTestTypeWords AtaSelfTestTypeName(unsigned type) {
  AtaTestTypeWords words;
  const char* name = NameOf(kTestTypes, type, NULL);
  const bool vendor = (type >= 0x40 && type <= 0x7E) || type >= 0x90;
  if (name)
    snprintf(words.text, sizeof words.text, "%s", name);
  else
    snprintf(words.text, sizeof words.text, "%s (0x%02x)", vendor ? "Vendor" : "Reserved",
             type & 0xFFu);
  return words;
}

const char* AtaSelfTestStatusName(unsigned status) {
  return NameOf(kTestResults, status >> 4, "Unknown status");
}

unsigned AtaErrorCount(const unsigned char* log) { return Le16At(log, DeviceErrorCountAt); }

unsigned AtaErrorNewest(const unsigned char* log) { return log[NewestErrorAt]; }

int AtaErrorEntries(const unsigned char* log, AtaErrorEntry* rows) {
  const unsigned newest = AtaErrorNewest(log);
  if (newest < 1 || newest > AtaErrorStructures) return 0;
  const int total = static_cast<int>(AtaErrorCount(log));
  int count = 0;
  for (int k = 0; k < AtaErrorStructures; k++) {
    const unsigned slot = (newest - 1 + AtaErrorStructures - k) % AtaErrorStructures;
    const unsigned char* e = log + ErrorStructuresAt + AtaErrorStructureBytes * slot;
    if (!Nonzero(e, AtaErrorStructureBytes)) continue;
    AtaErrorEntry& r = rows[count++];
    r.number = total - k;
    r.hours = Le16At(e, ErrorHoursAt);
    r.error = e[ErrorRegisterAt];
    r.status = e[ErrorStatusAt];
    r.count = e[ErrorCountAt];
    r.device = e[ErrorDeviceAt];
    r.lba = static_cast<uint32_t>(LeAt(e, ErrorLbaAt, 3)) | (r.device & 0x0Fu) << 24;
  }
  return count;
}

bool AtaStatisticsPageRead(const unsigned char* statistics, unsigned page) {
  if (page == 0 || page >= AtaStatisticsSectors) return false;
  const unsigned listed = statistics[PageCountAt];
  bool inList = false;
  for (unsigned i = 0; i < listed && PageNumbersAt + i < AtaLogSectorBytes; i++)
    inList = inList || statistics[PageNumbersAt + i] == page;
  const unsigned char* header = PageOf(statistics, page);
  return inList && header[PageNumberAt] == page && Le16At(header, 0) != 0;
}

unsigned AtaStatisticsPageRevision(const unsigned char* statistics, unsigned page) {
  return Le16At(PageOf(statistics, page), 0);
}

const char* AtaStatisticsPageName(unsigned page) {
  return NameOf(kPageNames, page, "Unknown Statistics");
}

int AtaStatistics(const unsigned char* statistics, AtaStatistic* rows) {
  int count = 0;
  for (const KnownStatistic& known : kKnownStatistics) {
    if (!AtaStatisticsPageRead(statistics, known.page)) continue;
    AtaStatistic s = StatisticOf(statistics, known);
    if (s.supported) rows[count++] = s;
  }
  return count;
}

bool AtaStatisticValue(const unsigned char* statistics, unsigned page, unsigned offset,
                       int64_t* value) {
  for (const KnownStatistic& known : kKnownStatistics) {
    if (known.page != page || known.offset != offset) continue;
    if (!AtaStatisticsPageRead(statistics, page)) return false;
    AtaStatistic s = StatisticOf(statistics, known);
    if (!s.supported || !s.valid) return false;
    *value = s.value;
    return true;
  }
  return false;
}

AtaLogState LogStateOf(const StageBlocks& blocks, StageBlockName name) {
  if (blocks.arrived[name]) return LogRead;
  if (blocks.notKept[name]) return LogNotKept;
  return blocks.fromDrive ? LogRefused : LogNoDumpFile;
}

void EmitLogLine(DetailLineSink emit, void* context, const char* label, const char* value) {
  EmitDetailLine(emit, context, "%-20s : %s\n", label, value);
}

bool EmitLogStateLine(AtaLogState state, const char* label, DetailLineSink emit,
                      void* context) {
  if (state == LogNotKept) EmitLogLine(emit, context, label, "not kept by the drive");
  if (state == LogRefused) EmitLogLine(emit, context, label, "not read (the drive refused it)");
  return state != LogRead;
}

AtaLogView AtaLogViewOf(const StageBlocks& blocks) {
  AtaLogView view = {NULL, NULL, NULL, LogStateOf(blocks, SelfTestLogBlock),
                     LogStateOf(blocks, ErrorLogBlock), LogStateOf(blocks, StatisticsBlock)};
  if (view.selfTestState == LogRead) view.selfTest = blocks.block[SelfTestLogBlock];
  if (view.errorLogState == LogRead) view.errorLog = blocks.block[ErrorLogBlock];
  if (view.statisticsState == LogRead) view.statistics = blocks.block[StatisticsBlock];
  return view;
}

void EmitNewestSelfTest(const unsigned char* log, DetailLineSink emit, void* context) {
  EmitSelfTestTable(log, 1, emit, context);
}

void EmitAtaLogLines(const AtaLogView& logs, DetailLineSink emit, void* context) {
  if (!EmitLogStateLine(logs.selfTestState, "Self-test log", emit, context))
    EmitSelfTestTable(logs.selfTest, AtaSelfTestDescriptors, emit, context);
  if (!EmitLogStateLine(logs.errorLogState, "Error log", emit, context))
    EmitErrors(logs.errorLog, emit, context);
  if (!EmitLogStateLine(logs.statisticsState, "Device statistics", emit, context))
    EmitStatistics(logs.statistics, emit, context);
}

void AtaLogRules(const AtaLogView& logs, HealthReasonSink found, void* context) {
  if (logs.selfTest) {
    AtaSelfTestEntry rows[AtaSelfTestDescriptors];
    const int count = AtaSelfTestEntries(logs.selfTest, rows);
    // smartctl's rule: a failed test counts unless a newer extended test
    // passed; the newest such test is named.
    for (int i = 0; i < count; i++) {
      if (!rows[i].failed || rows[i].outdated) continue;
      FoundReason(found, context, ReasonWarning, "self-test %d (%s) %s", rows[i].number,
                  AtaSelfTestTypeName(rows[i].type).text,
                  AtaSelfTestStatusName(rows[i].status));
      break;
    }
  }
  if (logs.errorLog && AtaErrorCount(logs.errorLog) > 0)
    FoundReason(found, context, ReasonWarning, "the error log counts %u error%s",
                AtaErrorCount(logs.errorLog), AtaErrorCount(logs.errorLog) == 1 ? "" : "s");
  int64_t used;
  if (logs.statistics &&
      AtaStatisticValue(logs.statistics, StatisticsSolidStatePage, EnduranceUsedAt, &used) &&
      used >= 100)
    FoundReason(found, context, ReasonWarning, "endurance used %lld %%",
                static_cast<long long>(used));
}

// ---- the block steps ----

bool SelfTestLogKept(const StageBlocks& sofar) {
  return AtaSelfTestsSupported(sofar.block[SmartDataBlock]);
}

bool ErrorLogKept(const StageBlocks& sofar) {
  return AtaErrorLoggingSupported(sofar.block[SmartDataBlock]);
}

bool LogDirectoryKept(const StageBlocks& sofar) {
  return AtaGeneralPurposeLoggingSupported(sofar.block[IdentifyBlock]);
}

bool StatisticsKept(const StageBlocks& sofar) {
  return sofar.arrived[LogDirectoryBlock] &&
         AtaLogSectors(sofar.block[LogDirectoryBlock], AtaDeviceStatisticsLog) > 0;
}

bool FetchSelfTestLog(unsigned char* log, const StageBlocks&) {
  return AtaLogIn(AtaSelfTestLog, 1, log);
}

bool FetchErrorLog(unsigned char* log, const StageBlocks&) {
  return AtaLogIn(AtaSummaryErrorLog, 1, log);
}

bool FetchLogDirectory(unsigned char* directory, const StageBlocks&) {
  return AtaLogIn(AtaLogDirectory, 1, directory);
}

// The log's first sectors, up to page 07h, as many as the directory gives.
bool FetchStatistics(unsigned char* statistics, const StageBlocks& sofar) {
  unsigned sectors = AtaLogSectors(sofar.block[LogDirectoryBlock], AtaDeviceStatisticsLog);
  if (sectors > AtaStatisticsSectors) sectors = AtaStatisticsSectors;
  return AtaLogIn(AtaDeviceStatisticsLog, static_cast<unsigned char>(sectors), statistics);
}

void CheckSelfTestLog(const unsigned char* log) { CheckLog(log, "Self-test log"); }

void CheckErrorLog(const unsigned char* log) { CheckLog(log, "Error log"); }
