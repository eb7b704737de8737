#include "frontend/self_test_run.h"

#include <stdio.h>

#include "common/little_endian.h"
#include "common/number_text.h"
#include "common/output.h"
#include "common/run_state.h"
#include "device/ata_protocol.h"
#include "device/drive_access.h"
#include "frontend/run_tool.h"
#include "stages/block_bytes.h"
#include "stages/stage_steps.h"

namespace {

// SMART READ DATA: the polling minutes of the short and the extended test
// (FFh: the extended test's minutes are the word at 375-376).
enum { ShortMinutesAt = 372, ExtendedMinutesAt = 373, LongExtendedMinutesAt = 375 };
enum { MinutesInWord = 0xFF };

struct SelfTestKind {
  SelfTestRequest request;
  unsigned char subcommand;  // SMART EXECUTE OFF-LINE IMMEDIATE, off-line mode
  const char* name;
};
const SelfTestKind kKinds[] = {{ShortSelfTest, 0x01, "short self-test"},
                               {ExtendedSelfTest, 0x02, "extended self-test"},
                               {AbortSelfTest, 0x7F, "abort of the running self-test"}};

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

int RunAtaSelfTest(SelfTestRequest request) {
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
  return ExitNoFailure;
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
  if (route.kind == DriveNvme) {
    fprintf(stderr, "Self-tests of NVMe drives are not supported on this system.\n");
    fflush(stderr);
    return ExitFailure;
  }
  const int status = RunAtaSelfTest(line.selfTest);
  return RunFailed ? ExitFailure : status;
}
