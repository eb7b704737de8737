// The Identify and SMART stages of an NVMe drive, a block step each:
// Identify Controller and Identify Namespace, then the SMART / Health
// Information log.
#include "common/output.h"
#include "common/run_state.h"
#include "device/drive_access.h"
#include "stages/nvme_decoding.h"
#include "stages/nvme_health.h"
#include "stages/nvme_logs.h"
#include "stages/stage_steps.h"
#include "stages/stages.h"

namespace {

static_assert(NvmeIdentifyPairBytes == 2 * NvmeIdentifyBytes,
              "id.bin of an NVMe drive: the controller's block, then the namespace's");

const NvmeQuery kIdentifyController = {NvmeIdentifyData, NvmeCnsController, 0};
const NvmeQuery kIdentifyNamespace = {NvmeIdentifyData, NvmeCnsNamespace,
                                      NvmeDiskNamespaceId};
const NvmeQuery kHealthLog = {NvmeLogPageData, NvmeHealthLogId, 0};

bool FetchIdentifyPair(unsigned char* pair, const StageBlocks& /*sofar*/) {
  return RequestSucceeded(NvmeDataIn(DriveNumber, &kIdentifyController, pair,
                                     NvmeIdentifyBytes),
                          "Identify") &&
         RequestSucceeded(NvmeDataIn(DriveNumber, &kIdentifyNamespace,
                                     pair + NvmeIdentifyBytes, NvmeIdentifyBytes),
                          "Identify");
}

bool FetchHealthLog(unsigned char* log, const StageBlocks& /*sofar*/) {
  return RequestSucceeded(
      NvmeDataIn(DriveNumber, &kHealthLog, log, NvmeHealthLogBytes), "GetSmart");
}

void ShowIdentifyPair(const StageBlocks& blocks) {
  const unsigned char* pair = blocks.block[IdentifyBlock];
  char model[NvmeTextBytes], firmware[NvmeTextBytes], serial[NvmeTextBytes];
  NvmeControllerTexts(pair, model, firmware, serial);
  EchoIdentity(model, firmware, NvmeCapacityMegabytes(pair + NvmeIdentifyBytes),
               serial);
}

void EchoHealthLog(const StageBlocks& blocks) {
  const unsigned char* log = blocks.block[SmartDataBlock];
  Echo("\nSmart:\n");
  char line[HealthLineBytes];
  for (int i = 0; i < HealthLines; i++) {
    FormatHealthLine(log, i, line);
    EchoLine(line);
  }
}

// The health lines, then the data read and written and the verdict.
void EchoHealthDetails(const StageBlocks& blocks) {
  if (!blocks.arrived[SmartDataBlock]) return;  // EchoNoSmartData's view instead
  EchoHealthLog(blocks);
  const NvmeLogView logs = NvmeLogViewOf(blocks);
  DriveVerdict = FormatNvmeDetails(blocks.block[SmartDataBlock], EchoDetailLine, NULL, &logs);
}

const BlockStep kIdentifySteps[] = {
    {IdentifyBlock, NvmeIdentifyPairBytes, "id.bin", "Identify", "Open ID file Error\n",
     "Read ID file Error\n", FetchIdentifyPair, NULL, false, NULL}};
const BlockStep kHealthSteps[] = {
    {SmartDataBlock, NvmeHealthLogBytes, "smart.bin", "Smart", "Open Smart file Error\n",
     "Read Smart file Error\n", FetchHealthLog, NULL, false, NULL}};
// The detailed view: the health log, then the other logs the drive keeps
// (stages/nvme_logs.h).
constexpr BlockStep kDetailSteps[] = {
    {SmartDataBlock, NvmeHealthLogBytes, "smart.bin", "Smart", "Open Smart file Error\n",
     "Read Smart file Error\n", FetchHealthLog, NULL, false, NULL},
    kNvmeLogSteps[0], kNvmeLogSteps[1]};
static_assert(StepsBytes(kDetailSteps) <= SmartStageBytes,
              "the detailed view's blocks fit the SMART stage's room");

}  // namespace

const Stage NvmeIdentifyStage = {kIdentifySteps, StepCount(kIdentifySteps),
                                 ShowIdentifyPair};
const Stage NvmeSmartStage = {kHealthSteps, StepCount(kHealthSteps), EchoHealthLog};
const Stage NvmeSmartDetailStage = {kDetailSteps, StepCount(kDetailSteps),
                                    EchoHealthDetails};
