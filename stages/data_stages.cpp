// The run's two data stages: the drive kind chosen once, then that kind's
// Identify and SMART stages through the one block-step skeleton.
#include "device/nvme_protocol.h"
#include "stages/block_bytes.h"
#include "stages/failure_causes.h"
#include "stages/stage_steps.h"
#include "stages/stages.h"

static_assert(static_cast<int>(NvmeHealthLogBytes) == static_cast<int>(DriveBlockBytes),
              "the SMART stage's block is 512 bytes for either kind");

namespace {

struct KindStages {
  const Stage& identify;
  const Stage& smart;
  const Stage& smartDetails;  // with DetailedView
};
const KindStages kAtaStages = {IdentifyStage, SmartStage, SmartDetailStage};
const KindStages kNvmeStages = {NvmeIdentifyStage, NvmeSmartStage,
                                NvmeSmartDetailStage};

// From the dump files, the pair's kind: an "id.bin" of exactly the NVMe
// pair's size is an NVMe drive's, any other an ATA drive's. From the drive,
// the kind its bus says.
DriveKindId ChooseDriveKind(DataSource source, DriveKindId busKind,
                            const DumpLoad& identifyDump) {
  if (source == SourceDrive) return busKind;
  return identifyDump.result != DumpNotOpened &&
                 identifyDump.fileBytes == NvmeIdentifyPairBytes
             ? DriveNvme
             : DriveAta;
}

// Runs the stage's steps, their blocks one after another in area (room
// bytes, zeroed), until one ends the stage, then shows what they brought.
// The first step's block may come with its dump already read.
void RunStage(const Stage& stage, DataSource source, unsigned char* area,
              size_t room, const DumpLoad* firstLoaded) {
  StageBlocks blocks = {};
  size_t at = 0;
  for (int i = 0; i < stage.count; i++) {
    const BlockStep& step = stage.steps[i];
    if (step.size > room - at) return;  // a table wider than its area
    blocks.block[i] = area + at;
    if (!RunBlockStep(step, source, area + at, i == 0 ? firstLoaded : NULL,
                      &blocks.arrived[i]))
      return;
    at += step.size;
  }
  stage.show(blocks);
}

}  // namespace

void RunDataStages(DataSource source, DriveKindId busKind) {
  // Room for the larger Identify block of either kind; "id.bin" is read once,
  // its size telling the kind and its bytes going to the stage.
  unsigned char identify[NvmeIdentifyPairBytes] = {0};
  DumpLoad identifyDump = {DumpNotOpened, 0};
  const char* const identifyFile = kAtaStages.identify.steps[0].dumpFile;
  if (source == SourceDumpFiles)
    identifyDump = ReadDumpFile(identifyFile, identify, sizeof identify);
  DriveKind = ChooseDriveKind(source, busKind, identifyDump);
  const KindStages& stages = DriveKind == DriveNvme ? kNvmeStages : kAtaStages;
  RunStage(stages.identify, source, identify, sizeof identify, &identifyDump);
  if (identifyDump.result != DumpNotOpened)
    ExplainIdentifyDumpSize(identifyFile, identifyDump.fileBytes);
  unsigned char smart[MostStageSteps * DriveBlockBytes] = {0};
  RunStage(DetailedView ? stages.smartDetails : stages.smart, source, smart,
           sizeof smart, NULL);
}
