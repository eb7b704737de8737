// The run's two data stages: the drive kind chosen once, then that kind's
// Identify and SMART stages through the one block-step skeleton.
#include "device/nvme_protocol.h"
#include "stages/block_bytes.h"
#include "stages/stage_steps.h"
#include "stages/stages.h"

static_assert(static_cast<int>(NvmeHealthLogBytes) == static_cast<int>(DriveBlockBytes),
              "the SMART stage's block is 512 bytes for either kind");

namespace {

struct KindStages {
  const Stage& identify;
  const Stage& smart;
};
const KindStages kAtaStages = {IdentifyStage, SmartStage};
const KindStages kNvmeStages = {NvmeIdentifyStage, NvmeSmartStage};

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

// Runs the stage's steps on its block until one ends the stage; the first
// step may come with its dump already read.
void RunStage(const Stage& stage, DataSource source, unsigned char* block,
              const DumpLoad* firstLoaded) {
  for (int i = 0; i < stage.count; i++)
    if (!RunBlockStep(stage.steps[i], source, block, i == 0 ? firstLoaded : NULL))
      return;
}

}  // namespace

void RunDataStages(DataSource source, DriveKindId busKind) {
  // Room for the larger Identify block of either kind; "id.bin" is read once,
  // its size telling the kind and its bytes going to the stage.
  unsigned char identify[NvmeIdentifyPairBytes] = {0};
  DumpLoad identifyDump = {DumpNotOpened, 0};
  if (source == SourceDumpFiles)
    identifyDump = ReadDumpFile(kAtaStages.identify.steps[0].dumpFile, identify,
                                sizeof identify);
  DriveKind = ChooseDriveKind(source, busKind, identifyDump);
  const KindStages& stages = DriveKind == DriveNvme ? kNvmeStages : kAtaStages;
  RunStage(stages.identify, source, identify, &identifyDump);
  unsigned char smart[DriveBlockBytes] = {0};
  RunStage(stages.smart, source, smart, NULL);
}
