// The Identify and SMART stages of an NVMe drive: Identify Controller and
// Identify Namespace, then the SMART / Health Information log, each fetched
// (or in file mode loaded), saved as the drive returned it and decoded.
#include "common/output.h"
#include "common/run_state.h"
#include "device/drive_access.h"
#include "stages/dump_file.h"
#include "stages/nvme_decoding.h"
#include "stages/stage_steps.h"
#include "stages/stages.h"

namespace {

// "id.bin" of an NVMe drive: the controller's block, then the namespace's.
enum { IdentifyPairBytes = 2 * NvmeIdentifyBytes };

const NvmeQuery kIdentifyController = {NvmeIdentifyData, NvmeCnsController, 0};
const NvmeQuery kIdentifyNamespace = {NvmeIdentifyData, NvmeCnsNamespace,
                                      NvmeDiskNamespaceId};
const NvmeQuery kHealthLog = {NvmeLogPageData, NvmeHealthLogId, 0};

bool ReadIdentifyPair(unsigned char* pair) {
  return CommandSucceeded(NvmeDataIn(DriveNumber, &kIdentifyController, pair,
                                     NvmeIdentifyBytes),
                          "Identify") &&
         CommandSucceeded(NvmeDataIn(DriveNumber, &kIdentifyNamespace,
                                     pair + NvmeIdentifyBytes, NvmeIdentifyBytes),
                          "Identify");
}

bool ReadHealthLog(unsigned char* log) {
  return CommandSucceeded(
      NvmeDataIn(DriveNumber, &kHealthLog, log, NvmeHealthLogBytes), "GetSmart");
}

// What a stage keeps in its dump file, and how it reads it from the drive.
struct StageDump {
  size_t size;
  const char* stage;
  const char* openError;
  const char* readError;
  bool (*read)(unsigned char* blocks);
};
const StageDump kIdentifyDump = {IdentifyPairBytes, "Identify", "Open ID file Error\n",
                                 "Read ID file Error\n", ReadIdentifyPair};
const StageDump kHealthDump = {NvmeHealthLogBytes, "Smart", "Open Smart file Error\n",
                               "Read Smart file Error\n", ReadHealthLog};

// The stage's blocks: loaded from the dump file in file mode, else read from
// the drive and saved. False when the stage ends here.
bool ObtainBlocks(const StageDump& dump, const char* fileName,
                  unsigned char* blocks) {
  if (FileMode) {
    LoadDumpFile(fileName, blocks, dump.size, dump.openError, dump.readError);
    return true;
  }
  return dump.read(blocks) && SaveDumpFile(fileName, blocks, dump.size, dump.stage);
}

void EchoHealthLog(const unsigned char* log) {
  Echo("\nSmart:\n");
  char line[HealthLineBytes];
  for (int i = 0; i < HealthLines; i++) {
    FormatHealthLine(log, i, line);
    Echo("%s", line);
  }
}

}  // namespace

bool NvmeDumpPair(const char* identifyDumpName) {
  return DumpFileHoldsExactly(identifyDumpName, IdentifyPairBytes);
}

void NvmeIdentifyStage(const char* dumpFileName) {
  unsigned char pair[IdentifyPairBytes] = {0};
  if (!ObtainBlocks(kIdentifyDump, dumpFileName, pair)) return;
  char model[NvmeTextBytes], firmware[NvmeTextBytes], serial[NvmeTextBytes];
  NvmeControllerTexts(pair, model, firmware, serial);
  EchoIdentity(model, firmware, NvmeCapacityMegabytes(pair + NvmeIdentifyBytes),
               serial);
}

void NvmeSmartStage(const char* dumpFileName) {
  unsigned char log[NvmeHealthLogBytes] = {0};
  if (!ObtainBlocks(kHealthDump, dumpFileName, log)) return;
  EchoHealthLog(log);
}
