// The run's two data stages: the drive kind chosen once, then that kind's
// Identify and SMART stages through the one block-step skeleton.
#include <string.h>

#include "device/nvme_protocol.h"
#include "stages/ata_logs.h"
#include "stages/block_bytes.h"
#include "stages/drive_database.h"
#include "stages/failure_causes.h"
#include "stages/stage_steps.h"
#include "stages/stages.h"

static_assert(static_cast<int>(NvmeHealthLogBytes) == static_cast<int>(DriveBlockBytes),
              "the SMART stage's block is 512 bytes for either kind");
static_assert(size_t{KeptLogBytes} >= NvmeErrorLogBytes &&
                  size_t{KeptLogBytes} >= NvmeSelfTestLogBytes &&
                  size_t{KeptStatisticsBytes} >= AtaStatisticsBytes,
              "the kept blocks hold each log whole");

namespace {

struct KindStages {
  const Stage& identify;
  const Stage& smart;
  const Stage& smartDetails;  // with DetailedView
};
const KindStages kAtaStages = {IdentifyStage, SmartStage, SmartDetailStage};
const KindStages kNvmeStages = {NvmeIdentifyStage, NvmeSmartStage,
                                NvmeSmartDetailStage};
const KindStages kScsiStages = {ScsiIdentifyStage, ScsiSmartStage, ScsiSmartDetailStage};
// By DriveKindId.
const KindStages* const kKindStages[] = {&kAtaStages, &kNvmeStages, &kScsiStages};

// The SMART stage's area: room for the widest table of any kind.
constexpr size_t kAtaSmartAreaBytes = SmartStageBytes;
constexpr size_t kSmartAreaBytes = size_t{ScsiSmartAreaBytes} > kAtaSmartAreaBytes
                                       ? size_t{ScsiSmartAreaBytes}
                                       : kAtaSmartAreaBytes;
static_assert(size_t{ScsiIdentifyAreaBytes} <= size_t{NvmeIdentifyPairBytes},
              "a SCSI disk's Identify blocks fit the Identify area");

// File mode without an "id.bin": the dump files of a SCSI disk, when its
// "inquiry.bin" is there.
bool ScsiDumpsThere(void) {
  unsigned char inquiry[ScsiInquiryBytes];
  return ReadDumpFile(ScsiIdentifyStage.steps[0].dumpFile, inquiry, sizeof inquiry).result !=
         DumpNotOpened;
}

// From the dump files, the pair's kind: an "id.bin" of exactly the NVMe
// pair's size is an NVMe drive's, any other an ATA drive's. From the drive,
// the kind its bus says.
DriveKindId ChooseDriveKind(DataSource source, DriveKindId busKind,
                            const DumpLoad& identifyDump) {
  if (source == SourceDrive) return busKind;
  if (identifyDump.result == DumpNotOpened && ScsiDumpsThere()) return DriveScsi;
  return identifyDump.result != DumpNotOpened &&
                 identifyDump.fileBytes == NvmeIdentifyPairBytes
             ? DriveNvme
             : DriveAta;
}

// Runs the stage's steps, their blocks one after another in area (room
// bytes, zeroed), until one ends the stage, then shows what they brought.
// The first step's block may come with its dump already read. *brought
// receives each step's block under its name and whether it arrived, whether
// or not the stage got as far as showing them.
void RunStage(const Stage& stage, DataSource source, unsigned char* area,
              size_t room, const DumpLoad* firstLoaded, StageBlocks* brought) {
  brought->fromDrive = source == SourceDrive;
  size_t at = 0;
  bool shown = true;
  for (int i = 0; i < stage.count && shown; i++) {
    const BlockStep& step = stage.steps[i];
    if (step.size > room - at) return;  // a table wider than its area
    brought->block[step.name] = area + at;
    at += step.size;
    if (source == SourceDrive && step.wanted && !step.wanted(*brought)) {
      brought->notKept[step.name] = true;
      continue;
    }
    shown = RunBlockStep(step, source, area + at - step.size,
                         i == 0 ? firstLoaded : NULL, *brought,
                         &brought->arrived[step.name]);
  }
  if (shown) stage.show(*brought);
}

// The step of the stage that brings the named block; NULL when none does.
const BlockStep* StepOf(const Stage& stage, StageBlockName name) {
  for (int i = 0; i < stage.count; i++)
    if (stage.steps[i].name == name) return &stage.steps[i];
  return NULL;
}

// The named block as the stage brought it, into room bytes of kept (left as
// it was where no step brought it), and whether it arrived.
void KeepBlock(const Stage& stage, const StageBlocks& brought, StageBlockName name,
               unsigned char* kept, size_t room, bool* arrived) {
  *arrived = brought.arrived[name];
  const BlockStep* step = StepOf(stage, name);
  if (!step || !brought.block[name]) return;
  memcpy(kept, brought.block[name], step->size < room ? step->size : room);
}

// The names and formats of an ATA drive's attributes, from the run's drive
// database by the model and firmware its IDENTIFY block holds (zeros where
// it did not arrive: no entry matches).
void SettleDriveSettings(const unsigned char* identify) {
  char model[AtaTextBytes], firmware[AtaTextBytes], serial[AtaTextBytes];
  AtaIdentifyTexts(identify, model, firmware, serial);
  SettingsForDrive(RunDatabase, RunDatabasePath, model, firmware, MediumOfIdentify(identify),
                   &CurrentDriveSettings);
}

}  // namespace

void RunDataStages(DataSource source, DriveKindId busKind, KeptBlocks* kept) {
  // Room for the larger Identify block of either kind; "id.bin" is read once,
  // its size telling the kind and its bytes going to the stage.
  unsigned char identify[NvmeIdentifyPairBytes] = {0};
  DumpLoad identifyDump = {DumpNotOpened, 0, {FolderFileOpened, 0}};
  const char* const identifyFile = StepOf(kAtaStages.identify, IdentifyBlock)->dumpFile;
  if (source == SourceDumpFiles)
    identifyDump = ReadDumpFile(identifyFile, identify, sizeof identify);
  DriveKind = ChooseDriveKind(source, busKind, identifyDump);
  const KindStages& stages = *kKindStages[DriveKind];
  // The dump already read is "id.bin": a SCSI disk's first block is another.
  const DumpLoad* firstLoaded = DriveKind == DriveScsi ? NULL : &identifyDump;
  StageBlocks identified = StageBlocks();
  RunStage(stages.identify, source, identify, sizeof identify, firstLoaded, &identified);
  if (identifyDump.result != DumpNotOpened)
    ExplainIdentifyDumpSize(identifyFile, identifyDump.fileBytes);
  if (DriveKind == DriveAta && DetailedView) SettleDriveSettings(identify);
  unsigned char smart[kSmartAreaBytes] = {0};
  const Stage& smartStage = DetailedView ? stages.smartDetails : stages.smart;
  // The SMART stage's steps see the Identify block (what the drive says
  // it supports) beside their own.
  StageBlocks read = identified;
  RunStage(smartStage, source, smart, sizeof smart, NULL, &read);
  // No verdict from a block that did not come whole: the detail stages show
  // nothing of it, and the view says there was no data.
  if (DetailedView && !read.arrived[SmartDataBlock]) EchoNoSmartData();
  if (!kept) return;
  memset(kept, 0, sizeof *kept);
  kept->kind = DriveKind;
  KeepBlock(stages.identify, identified, IdentifyBlock, kept->identify,
            sizeof kept->identify, &kept->identifyArrived);
  KeepBlock(smartStage, read, SmartDataBlock, kept->smart, sizeof kept->smart,
            &kept->smartArrived);
  KeepBlock(smartStage, read, ThresholdsBlock, kept->thresholds, sizeof kept->thresholds,
            &kept->thresholdsArrived);
  KeepBlock(smartStage, read, ReturnStatusBlock, &kept->returnStatus, 1,
            &kept->returnStatusArrived);
  KeepBlock(smartStage, read, SelfTestLogBlock, kept->selfTestLog, sizeof kept->selfTestLog,
            &kept->selfTestLogArrived);
  KeepBlock(smartStage, read, ErrorLogBlock, kept->errorLog, sizeof kept->errorLog,
            &kept->errorLogArrived);
  KeepBlock(smartStage, read, StatisticsBlock, kept->statistics, sizeof kept->statistics,
            &kept->statisticsArrived);
  if (DriveKind != DriveScsi) return;
  // A SCSI disk's stages, each laid out as scsi_decoding.h places them.
  memcpy(kept->scsiIdentify, identify, sizeof kept->scsiIdentify);
  memcpy(kept->scsiSmart, smart, sizeof kept->scsiSmart);
  const StageBlockName identifyNames[] = {IdentifyBlock, ScsiSerialBlock, ScsiCapacityBlock};
  const StageBlockName smartNames[] = {SmartDataBlock, ScsiModePageBlock, ScsiDefectsBlock};
  for (int i = 0; i < 3; i++) {
    kept->scsiIdentifyArrived[i] = identified.arrived[identifyNames[i]];
    kept->scsiSmartArrived[i] = read.arrived[smartNames[i]];
  }
}
