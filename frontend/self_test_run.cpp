#include "frontend/self_test_run.h"

#include <stdio.h>

#include "common/little_endian.h"
#include "common/number_text.h"
#include "common/output.h"
#include "common/run_state.h"
#include "console/test_wait.h"
#include "device/ata_protocol.h"
#include "device/drive_access.h"
#include "frontend/run_tool.h"
#include "stages/ata_health.h"
#include "stages/ata_logs.h"
#include "stages/block_bytes.h"
#include "stages/health_verdict.h"
#include "stages/nvme_logs.h"
#include "stages/stage_steps.h"

namespace {

// The self-test execution status byte: Fh in its high nibble while a test
// runs, the part left in tens of percent in its low nibble.
enum { SelfTestStatusAt = 363, RunningResult = 0xF };
// The least time between two looks at a running test, and how long the run
// follows one at most: twice the minutes the drive gives, and ten more.
enum { PollSeconds = 5, FollowMinutesBeyond = 10 };
enum { BarCells = 20 };

// SMART READ DATA: the polling minutes of the short and the extended test
// (FFh: the extended test's minutes are the word at 375-376).
enum { ShortMinutesAt = 372, ExtendedMinutesAt = 373, LongExtendedMinutesAt = 375 };
enum { MinutesInWord = 0xFF };

struct SelfTestKind {
  SelfTestRequest request;
  unsigned char subcommand;  // SMART EXECUTE OFF-LINE IMMEDIATE, off-line mode
  unsigned nvmeCode;         // Device Self-test's CDW10
  const char* name;
};
const SelfTestKind kKinds[] = {{ShortSelfTest, 0x01, 0x1, "short self-test"},
                               {ExtendedSelfTest, 0x02, 0x2, "extended self-test"},
                               {AbortSelfTest, 0x7F, 0xF, "abort of the running self-test"}};

// Identify Controller: OACS bit 4 (Device Self-test) and the extended
// test's minutes (EDSTT).
enum { NvmeExtendedMinutesAt = 316 };
// NVMe statuses a drive answers a Device Self-test with, in words: (status
// code type << 8) | status code.
const NamedCode kNvmeRefusals[] = {{0x001, "invalid command opcode"},
                                   {0x002, "invalid field in command"},
                                   {0x00B, "invalid namespace or format"},
                                   {0x11D, "a device self-test is in progress"}};

const SelfTestKind& KindOf(SelfTestRequest request) {
  for (const SelfTestKind& kind : kKinds)
    if (kind.request == request) return kind;
  return kKinds[0];
}

constexpr AtaRegisters SmartCommand(unsigned char features, unsigned char count,
                                    unsigned char lbaLow) {
  return {features, count, lbaLow, SmartLbaMid, SmartLbaHigh, AtaDeviceLba, AtaSmart};
}

// The SMART data block, for the test's minutes: enabled, then read.
bool ReadSmartData(unsigned char* smart) {
  const AtaRegisters enable = SmartCommand(SmartEnableOperations, 0, 0);
  const AtaRegisters read = SmartCommand(SmartReadData, 1, 0);
  AtaResult ata;
  return AtaCommandSucceeded(AtaCommandNoData(DriveNumber, &enable, &ata), ata, "SmartEnable") &&
         AtaBlockIn(&read, smart, "GetSmart");
}

unsigned TestMinutes(const unsigned char* smart, SelfTestRequest request) {
  if (request == ShortSelfTest) return smart[ShortMinutesAt];
  if (smart[ExtendedMinutesAt] != MinutesInWord) return smart[ExtendedMinutesAt];
  return Le16At(smart, LongExtendedMinutesAt);
}

// Sends the subcommand, its status read back even through a bridge; false
// once the refusal is printed.
bool ExecuteOffline(const SelfTestKind& kind) {
  const AtaRegisters execute = SmartCommand(SmartExecuteOffline, 0, kind.subcommand);
  AtaResult ata;
  if (!RequestSucceeded(AtaCommandReadingRegisters(DriveNumber, &execute, &ata), "SelfTest"))
    return false;
  if (!(ata.status & AtaStatusErr)) return true;
  PrintFailure("The drive refused the %s: it aborted the command (status %02Xh).\n", kind.name,
               static_cast<unsigned>(ata.status));
  return false;
}

// The progress on standard error: a bar redrawn in place on a console, a
// line per 10 % otherwise.
void ShowProgress(unsigned percentDone, bool onConsole) {
  if (onConsole) {
    char bar[BarCells + 1];
    for (int i = 0; i < BarCells; i++)
      bar[i] = i * 100 < static_cast<int>(percentDone) * BarCells ? '#' : '.';
    bar[BarCells] = '\0';
    fprintf(stderr, "\rSelf-test [%s] %3u %%", bar, percentDone);
  } else {
    fprintf(stderr, "Self-test: %u %% done\n", percentDone);
  }
  fflush(stderr);
}

void LogRulesOf(const void* logs, HealthReasonSink found, void* context) {
  AtaLogRules(*static_cast<const AtaLogView*>(logs), found, context);
}

void PrintLine(const char* line, void*) { Print("%s", line); }

// The test's entry in the self-test log (the newest) and the verdict the
// log gives; the status byte's words when the log is not read.
int ShowOutcome(const unsigned char* smart) {
  unsigned char log[DriveBlockBytes] = {0};
  if (!AtaLogIn(AtaSelfTestLog, 1, log)) {
    char text[AtaDecodedBytes];
    AtaSelfTestText(smart, text);
    Print("Self-test: %s (the self-test log was not read)\n", text);
    return AtaSelfTestFailed(smart) ? ExitDriveWarning : ExitNoFailure;
  }
  AtaLogView view = {log, NULL, NULL, LogRead, LogNotKept, LogNotKept};
  EmitNewestSelfTest(log, PrintLine, NULL);
  return EmitVerdictLines(LogRulesOf, &view, PrintLine, NULL) == HealthPassed ? ExitNoFailure
                                                                             : ExitDriveWarning;
}

// How the run follows a test on one kind of drive: one look at the test
// (false when it could not be made), whether it still runs and how much
// of it is done, the abort, and what is shown once it ended.
struct TestFollowing {
  unsigned char* block;  // what a look reads: the SMART data, the log
  bool (*look)(unsigned char* block, bool* running, unsigned* percentDone);
  void (*abort)(void);
  int (*outcome)(const unsigned char* block);
};

// Follows the running test: a look every PollSeconds, the progress shown
// at each tenth, until it ends or Ctrl-C is pressed (the test is then
// aborted on the drive). A test that still runs after twice the minutes
// the drive gave (and ten more) is left to the drive. Returns the exit
// status.
int FollowSelfTest(const TestFollowing& following, unsigned minutes) {
  const bool onConsole = ErrorsOnConsole();
  const unsigned long mostLooks = (2UL * minutes + FollowMinutesBeyond) * 60 / PollSeconds;
  unsigned shown = 101;
  unsigned long looks = 0;
  bool running = true, looked = true;
  StartInterruptWatch();
  while (running && looked && looks++ < mostLooks) {
    WaitSeconds(PollSeconds);
    if (Interrupted()) break;
    unsigned done = 0;
    looked = following.look(following.block, &running, &done);
    if (running && looked && done != shown) ShowProgress(done, onConsole);
    if (running && looked) shown = done;
  }
  EndInterruptWatch();
  if (onConsole && shown <= 100) fprintf(stderr, "\n");
  if (Interrupted()) {
    following.abort();
    Print("Interrupted: the self-test was aborted on the drive.\n");
    return ExitFailure;
  }
  if (!looked) return ExitFailure;
  if (running) {
    PrintFailure("The self-test still runs after twice the time the drive gave; it goes "
                 "on on the drive (--test abort stops it).\n");
    return ExitFailure;
  }
  return following.outcome(following.block);
}

bool LookAtStatusByte(unsigned char* smart, bool* running, unsigned* percentDone) {
  if (!ReadSmartData(smart)) return false;
  const unsigned status = smart[SelfTestStatusAt];
  *running = status >> 4 == RunningResult;
  *percentDone = 100 - 10 * (status & 0x0F);
  return true;
}

void AbortAtaTest(void) { ExecuteOffline(KindOf(AbortSelfTest)); }

int RunAtaSelfTest(SelfTestRequest request, bool wait) {
  const SelfTestKind& kind = KindOf(request);
  unsigned char smart[DriveBlockBytes] = {0};
  if (!ReadSmartData(smart)) return ExitFailure;
  if (!ExecuteOffline(kind)) return ExitFailure;
  if (request == AbortSelfTest) {
    Print("The running self-test was aborted.\n");
    return ExitNoFailure;
  }
  const unsigned minutes = TestMinutes(smart, request);
  Print("The %s started: the drive says it takes %u minute%s.\n", kind.name, minutes,
        minutes == 1 ? "" : "s");
  const TestFollowing following = {smart, LookAtStatusByte, AbortAtaTest, ShowOutcome};
  return wait ? FollowSelfTest(following, minutes) : ExitNoFailure;
}

// ---- NVMe ----

// Sends the Device Self-test; false once the refusal is said (the system's
// on standard error, the drive's in words).
bool SendNvmeSelfTest(const SelfTestKind& kind) {
  unsigned status;
  if (!NvmeSelfTest(DriveNumber, kind.nvmeCode, &status)) {
    if (LastDriveError() == DriveErrorNotSupported) {
      fprintf(stderr, "Self-tests of NVMe drives are not supported on this system.\n");
      fflush(stderr);
      RunFailed = true;
      return false;
    }
    return RequestSucceeded(0, "SelfTest");
  }
  if (status == 0) return true;
  // The status as the command completed: code type (bits 10-8) and code.
  const unsigned code = status & 0x7FF;
  PrintFailure("The drive refused the %s: %s (NVMe status %03Xh).\n", kind.name,
               NameOf(kNvmeRefusals, code, "an error"), code);
  return false;
}

bool ReadNvmeBlock(unsigned long value, unsigned long subValue, NvmeDataType type,
                   unsigned char* block, unsigned long length, const char* operation) {
  const NvmeQuery query = {type, value, subValue};
  return RequestSucceeded(NvmeDataIn(DriveNumber, &query, block, length), operation);
}

void NvmeLogRulesOf(const void* logs, HealthReasonSink found, void* context) {
  NvmeLogRules(*static_cast<const NvmeLogView*>(logs), found, context);
}

bool LookAtSelfTestLog(unsigned char* log, bool* running, unsigned* percentDone) {
  if (!ReadNvmeBlock(NvmeSelfTestLogId, 0, NvmeLogPageData, log, NvmeSelfTestLogBytes,
                     "GetSelfTestLog"))
    return false;
  *running = NvmeSelfTestRunning(log) != 0;
  *percentDone = NvmeSelfTestCompletion(log) / 10 * 10;
  return true;
}

void AbortNvmeTest(void) { SendNvmeSelfTest(KindOf(AbortSelfTest)); }

// The test's result in the log (the newest) and the verdict the log gives.
int ShowNvmeOutcome(const unsigned char* log) {
  NvmeLogView view = {NULL, 0, log, LogNotKept, LogRead};
  EmitNewestNvmeSelfTest(log, PrintLine, NULL);
  return EmitVerdictLines(NvmeLogRulesOf, &view, PrintLine, NULL) == HealthPassed
             ? ExitNoFailure
             : ExitDriveWarning;
}

int RunNvmeSelfTest(SelfTestRequest request, bool wait) {
  const SelfTestKind& kind = KindOf(request);
  unsigned char controller[NvmeIdentifyBytes] = {0};
  if (!ReadNvmeBlock(NvmeCnsController, 0, NvmeIdentifyData, controller, sizeof controller,
                     "Identify"))
    return ExitFailure;
  if (!NvmeSelfTestsSupported(controller)) {
    PrintFailure("The drive runs no self-tests: its Identify Controller says so (OACS bit 4).\n");
    return ExitFailure;
  }
  if (!SendNvmeSelfTest(kind)) return ExitFailure;
  if (request == AbortSelfTest) {
    Print("The running self-test was aborted.\n");
    return ExitNoFailure;
  }
  // A short test takes two minutes at most; the drive gives the extended
  // test's minutes.
  const unsigned minutes =
      request == ShortSelfTest ? 2 : Le16At(controller, NvmeExtendedMinutesAt);
  Print("The %s started: the drive says it takes %s%u minute%s.\n", kind.name,
        request == ShortSelfTest ? "up to " : "", minutes, minutes == 1 ? "" : "s");
  unsigned char log[NvmeSelfTestLogBytes] = {0};
  const TestFollowing following = {log, LookAtSelfTestLog, AbortNvmeTest, ShowNvmeOutcome};
  return wait ? FollowSelfTest(following, minutes) : ExitNoFailure;
}

int Refuse(const char* error) {
  Print("%s", error);
  return ExitBadCommandLine;
}

}  // namespace

int RunSelfTest(const CommandLine& line, int pathDrive) {
  if (line.selfTest == NoSelfTest) return Refuse("Error: --wait goes with --test\n");
  if (line.options & (OptionDetails | OptionJson))
    return Refuse("Error: --test runs alone: no --details or --json\n");
  // A drive: its path, or a number (letters alone, or F, name none).
  const bool number = line.drive && !IsLettersArgument(line.drive) && pathDrive == DrivePathNone;
  if (pathDrive < 0 && !number) return Refuse("Error: --test needs a drive\n");
  if (number) ScanOptionLetters(line.drive);
  if (FileMode) return Refuse("Error: --test needs a drive, not the dump files\n");
  DriveNumber = pathDrive >= 0 ? pathDrive : TextToInt(line.drive);
  QueryBusType(DriveNumber);
  const BusRoute& route = ChooseTransport();
  Print("Drive: %u(%s)\n", static_cast<unsigned>(DriveNumber), route.label);
  const bool wait = (line.options & OptionWait) != 0;
  const int status = route.kind == DriveNvme ? RunNvmeSelfTest(line.selfTest, wait)
                                             : RunAtaSelfTest(line.selfTest, wait);
  return RunFailed ? ExitFailure : status;
}
