// SMART: the SMART stage's one block step (enable, read the data block,
// check its checksum) and the attribute table it shows.
#include <stdio.h>

#include "common/output.h"
#include "common/run_state.h"
#include "device/ata_protocol.h"
#include "device/drive_access.h"
#include "stages/ata_health.h"
#include "stages/ata_logs.h"
#include "stages/block_bytes.h"
#include "stages/drive_database.h"
#include "stages/stage_steps.h"
#include "stages/stages.h"

namespace {

// The attribute table: 30 entries of 12 bytes from byte 2.
enum { TableAt = 2, EntryBytes = 12, Entries = 30 };
// Within an entry: id (0 for an unused slot), flags, value, worst, raw.
enum { IdAt = 0, ValueAt = 3, RawAt = 5 };

// A SMART subcommand: its feature code, the count of blocks it reads, the
// 4Fh/C2h signature in LBA mid and high, device 40h, command B0h.
constexpr AtaRegisters SmartCommand(unsigned char features, unsigned char count) {
  return {features, count, 0, SmartLbaMid, SmartLbaHigh, AtaDeviceLba, AtaSmart};
}
const AtaRegisters kSmartEnableOperations = SmartCommand(SmartEnableOperations, 0);
const AtaRegisters kSmartReadData = SmartCommand(SmartReadData, 1);
const AtaRegisters kSmartReadThresholds = SmartCommand(SmartReadThresholds, 1);
const AtaRegisters kSmartReturnStatus = SmartCommand(SmartReturnStatus, 0);

bool FetchSmart(unsigned char* smart, const StageBlocks& /*sofar*/) {
  AtaResult ata;
  int result = AtaCommandNoData(DriveNumber, &kSmartEnableOperations, &ata);
  return AtaCommandSucceeded(result, ata, "SmartEnable") &&
         AtaBlockIn(&kSmartReadData, smart, "GetSmart");
}

void CheckSmart(const unsigned char* smart) {
  if (!SmartChecksumOk(smart)) PrintFailure("Smart data checksum error!\n");
}

bool FetchThresholds(unsigned char* thresholds, const StageBlocks& /*sofar*/) {
  return AtaBlockIn(&kSmartReadThresholds, thresholds, "GetThresholds");
}

// The thresholds block keeps its checksum as the data block does.
void CheckThresholds(const unsigned char* thresholds) {
  if (!SmartChecksumOk(thresholds)) PrintFailure("Thresholds data checksum error!\n");
}

// The drive's own verdict, kept as one byte: the AtaReturnStatus its output
// registers give, or ReturnStatusNoRegisters where the transport reads none
// back.
bool FetchReturnStatus(unsigned char* answer, const StageBlocks& /*sofar*/) {
  AtaResult ata;
  int result = AtaCommandReadingRegisters(DriveNumber, &kSmartReturnStatus, &ata);
  if (!AtaCommandSucceeded(result, ata, "ReturnStatus")) return false;
  answer[0] = static_cast<unsigned char>(
      ata.registersRead ? ReturnStatusFromRegisters(ata.lbaMid, ata.lbaHigh)
                        : ReturnStatusNoRegisters);
  return true;
}

void EchoAttributeTable(const unsigned char* smart) {
  Echo("\nSmart:\n");
  Echo(" id val            raw\n");
  for (int i = 0; i < Entries; i++) {
    const unsigned char* entry = smart + TableAt + EntryBytes * i;
    if (entry[IdAt] == 0) continue;  // unused slot; later entries may be in use
    Echo("%03d %3d %14llu\n", entry[IdAt], entry[ValueAt],
         static_cast<unsigned long long>(Le48At(entry, RawAt)));
  }
}

constexpr BlockStep kSmartDataStep = {
    SmartDataBlock, DriveBlockBytes, "smart.bin", "Smart", "Open Smart file Error\n",
    "Read Smart file Error\n", FetchSmart, CheckSmart, false, NULL};
const BlockStep kSmartSteps[] = {kSmartDataStep};

void ShowAttributeTable(const StageBlocks& blocks) {
  EchoAttributeTable(blocks.block[SmartDataBlock]);
}

// The detailed view: the data block, its thresholds and the drive's own
// verdict (SMART READ DATA, READ ATTRIBUTE THRESHOLDS, RETURN STATUS), then
// the logs the drive keeps (stages/ata_logs.h).
constexpr BlockStep kDetailSteps[] = {
    kSmartDataStep,
    {ThresholdsBlock, DriveBlockBytes, "thresh.bin", "Thresholds", "Open Thresholds file Error\n",
     "Read Thresholds file Error\n", FetchThresholds, CheckThresholds, true, NULL},
    {ReturnStatusBlock, 1, NULL, "ReturnStatus", NULL, NULL, FetchReturnStatus, NULL, true, NULL},
    kAtaLogSteps[0], kAtaLogSteps[1], kAtaLogSteps[2], kAtaLogSteps[3]};

static_assert(StepsBytes(kDetailSteps) <= SmartStageBytes,
              "the detailed view's blocks fit the SMART stage's room");

void ShowDetails(const StageBlocks& blocks) {
  if (!blocks.arrived[SmartDataBlock]) return;  // EchoNoSmartData's view instead
  const AtaReturnStatus returnStatus =
      blocks.arrived[ReturnStatusBlock]
          ? static_cast<AtaReturnStatus>(blocks.block[ReturnStatusBlock][0])
          : ReturnStatusNotRead;
  Echo("\nSmart:\n");
  // The drive database's warning for the drive's family, beside the view.
  if (CurrentDriveSettings.warning[0]) {
    FlushConsole();  // so the warning follows "Smart:" in one file too
    fprintf(stderr, "Warning from the drive database: %s\n", CurrentDriveSettings.warning);
    fflush(stderr);
  }
  const AtaLogView logs = AtaLogViewOf(blocks);
  DriveVerdict = FormatAtaDetails(
      blocks.block[SmartDataBlock],
      blocks.arrived[ThresholdsBlock] ? blocks.block[ThresholdsBlock] : NULL, returnStatus,
      EchoDetailLine, NULL, &CurrentDriveSettings, &logs);
}

}  // namespace

bool SmartChecksumOk(const unsigned char* smart) {
  uint32_t sum = BlockByteSum(smart);
  return sum != 0 && (sum & 0xFF) == 0;
}

const Stage SmartStage = {kSmartSteps, StepCount(kSmartSteps), ShowAttributeTable};
const Stage SmartDetailStage = {kDetailSteps, StepCount(kDetailSteps), ShowDetails};
