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
  if (FileMode) {
    LoadDumpFile(dumpFileName, pair, IdentifyPairBytes, "Open ID file Error\n",
                 "Read ID file Error\n");
  } else {
    if (!ReadIdentifyPair(pair)) return;
    if (!SaveDumpFile(dumpFileName, pair, IdentifyPairBytes, "Identify")) return;
  }
  char model[NvmeTextBytes], firmware[NvmeTextBytes], serial[NvmeTextBytes];
  NvmeControllerTexts(pair, model, firmware, serial);
  EchoIdentity(model, firmware, NvmeCapacityMegabytes(pair + NvmeIdentifyBytes),
               serial);
}

void NvmeSmartStage(const char* dumpFileName) {
  unsigned char log[NvmeHealthLogBytes] = {0};
  if (FileMode) {
    LoadDumpFile(dumpFileName, log, NvmeHealthLogBytes, "Open Smart file Error\n",
                 "Read Smart file Error\n");
  } else {
    if (!CommandSucceeded(NvmeDataIn(DriveNumber, &kHealthLog, log,
                                     NvmeHealthLogBytes),
                          "GetSmart"))
      return;
    if (!SaveDumpFile(dumpFileName, log, NvmeHealthLogBytes, "Smart")) return;
  }
  EchoHealthLog(log);
}
