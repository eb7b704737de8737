// The run's two data stages: the drive kind chosen once, then that kind's
// Identify and SMART stages through the one block-step skeleton.
#include <string.h>

#include "device/nvme_protocol.h"
#include "stages/block_bytes.h"
#include "stages/drive_database.h"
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
const KindStages kScsiStages = {ScsiIdentifyStage, ScsiSmartStage, ScsiSmartDetailStage};
// By DriveKindId.
const KindStages* const kKindStages[] = {&kAtaStages, &kNvmeStages, &kScsiStages};

// The SMART stage's area: room for the widest table of any kind.
constexpr size_t kAtaSmartAreaBytes = MostStageSteps * size_t{DriveBlockBytes};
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
// receives each step's block and whether it arrived, whether or not the
// stage got as far as showing them.
void RunStage(const Stage& stage, DataSource source, unsigned char* area,
              size_t room, const DumpLoad* firstLoaded, StageBlocks* brought) {
  *brought = StageBlocks();
  size_t at = 0;
  bool shown = true;
  for (int i = 0; i < stage.count && shown; i++) {
    const BlockStep& step = stage.steps[i];
    if (step.size > room - at) return;  // a table wider than its area
    brought->block[i] = area + at;
    shown = RunBlockStep(step, source, area + at, i == 0 ? firstLoaded : NULL,
                         &brought->arrived[i]);
    at += step.size;
  }
  if (shown) stage.show(*brought);
}

// Step i's block as the stage brought it, into room bytes of kept (left as
// it was where the step did not run), and whether it arrived.
void KeepBlock(const Stage& stage, const StageBlocks& brought, int i,
               unsigned char* kept, size_t room, bool* arrived) {
  *arrived = brought.arrived[i];
  if (i >= stage.count || !brought.block[i]) return;
  memcpy(kept, brought.block[i], stage.steps[i].size < room ? stage.steps[i].size : room);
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
  const char* const identifyFile = kAtaStages.identify.steps[0].dumpFile;
  if (source == SourceDumpFiles)
    identifyDump = ReadDumpFile(identifyFile, identify, sizeof identify);
  DriveKind = ChooseDriveKind(source, busKind, identifyDump);
  const KindStages& stages = *kKindStages[DriveKind];
  // The dump already read is "id.bin": a SCSI disk's first block is another.
  const DumpLoad* firstLoaded = DriveKind == DriveScsi ? NULL : &identifyDump;
  StageBlocks identified;
  RunStage(stages.identify, source, identify, sizeof identify, firstLoaded, &identified);
  if (identifyDump.result != DumpNotOpened)
    ExplainIdentifyDumpSize(identifyFile, identifyDump.fileBytes);
  if (DriveKind == DriveAta && DetailedView) SettleDriveSettings(identify);
  unsigned char smart[kSmartAreaBytes] = {0};
  const Stage& smartStage = DetailedView ? stages.smartDetails : stages.smart;
  StageBlocks read;
  RunStage(smartStage, source, smart, sizeof smart, NULL, &read);
  // No verdict from a block that did not come whole: the detail stages show
  // nothing of it, and the view says there was no data.
  if (DetailedView && !read.arrived[0]) EchoNoSmartData();
  if (!kept) return;
  memset(kept, 0, sizeof *kept);
  kept->kind = DriveKind;
  KeepBlock(stages.identify, identified, 0, kept->identify, sizeof kept->identify,
            &kept->identifyArrived);
  KeepBlock(smartStage, read, 0, kept->smart, sizeof kept->smart, &kept->smartArrived);
  KeepBlock(smartStage, read, 1, kept->thresholds, sizeof kept->thresholds,
            &kept->thresholdsArrived);
  KeepBlock(smartStage, read, 2, &kept->returnStatus, 1, &kept->returnStatusArrived);
  if (DriveKind != DriveScsi) return;
  memcpy(kept->scsiIdentify, identify, sizeof kept->scsiIdentify);
  memcpy(kept->scsiSmart, smart, sizeof kept->scsiSmart);
  memcpy(kept->scsiIdentifyArrived, identified.arrived, sizeof kept->scsiIdentifyArrived);
  memcpy(kept->scsiSmartArrived, read.arrived, sizeof kept->scsiSmartArrived);
}
