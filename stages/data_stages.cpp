// The run's two data stages: the drive kind chosen once, then that kind's
// Identify and SMART stages through the one block-step skeleton.
#include <string.h>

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

// Where the blocks of a stage's steps are kept for after the run: a block's
// room and its arrived flag per step.
struct KeptPlace {
  unsigned char* block;
  size_t room;
  bool* arrived;
};

// Runs the stage's steps, their blocks one after another in area (room
// bytes, zeroed), until one ends the stage, then shows what they brought.
// The first step's block may come with its dump already read. Whatever the
// steps brought goes to places (one per step) when given, whether or not the
// stage got as far as showing it.
void RunStage(const Stage& stage, DataSource source, unsigned char* area,
              size_t room, const DumpLoad* firstLoaded, const KeptPlace* places) {
  StageBlocks blocks = {};
  size_t at = 0;
  bool shown = true;
  for (int i = 0; i < stage.count && shown; i++) {
    const BlockStep& step = stage.steps[i];
    if (step.size > room - at) return;  // a table wider than its area
    blocks.block[i] = area + at;
    shown = RunBlockStep(step, source, area + at, i == 0 ? firstLoaded : NULL,
                         &blocks.arrived[i]);
    if (places) {
      memcpy(places[i].block, area + at, step.size < places[i].room ? step.size : places[i].room);
      *places[i].arrived = blocks.arrived[i];
    }
    at += step.size;
  }
  if (shown) stage.show(blocks);
}

}  // namespace

void RunDataStages(DataSource source, DriveKindId busKind, KeptBlocks* kept) {
  if (kept) memset(kept, 0, sizeof *kept);
  // Room for the larger Identify block of either kind; "id.bin" is read once,
  // its size telling the kind and its bytes going to the stage.
  unsigned char identify[NvmeIdentifyPairBytes] = {0};
  DumpLoad identifyDump = {DumpNotOpened, 0};
  const char* const identifyFile = kAtaStages.identify.steps[0].dumpFile;
  if (source == SourceDumpFiles)
    identifyDump = ReadDumpFile(identifyFile, identify, sizeof identify);
  DriveKind = ChooseDriveKind(source, busKind, identifyDump);
  const KindStages& stages = DriveKind == DriveNvme ? kNvmeStages : kAtaStages;
  if (kept) kept->kind = DriveKind;
  const KeptPlace identifyPlace[] = {
      {kept ? kept->identify : NULL, sizeof kept->identify, kept ? &kept->identifyArrived : NULL}};
  RunStage(stages.identify, source, identify, sizeof identify, &identifyDump,
           kept ? identifyPlace : NULL);
  if (identifyDump.result != DumpNotOpened)
    ExplainIdentifyDumpSize(identifyFile, identifyDump.fileBytes);
  unsigned char smart[MostStageSteps * DriveBlockBytes] = {0};
  const KeptPlace smartPlaces[] = {
      {kept ? kept->smart : NULL, sizeof kept->smart, kept ? &kept->smartArrived : NULL},
      {kept ? kept->thresholds : NULL, sizeof kept->thresholds,
       kept ? &kept->thresholdsArrived : NULL},
      {kept ? &kept->returnStatus : NULL, 1, kept ? &kept->returnStatusArrived : NULL}};
  RunStage(DetailedView ? stages.smartDetails : stages.smart, source, smart,
           sizeof smart, NULL, kept ? smartPlaces : NULL);
}
