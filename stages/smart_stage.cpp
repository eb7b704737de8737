// SMART: the SMART stage's one block step (enable, read the data block,
// check its checksum) and the attribute table it shows.
#include "common/output.h"
#include "common/run_state.h"
#include "device/ata_protocol.h"
#include "device/drive_access.h"
#include "stages/block_bytes.h"
#include "stages/stage_steps.h"
#include "stages/stages.h"

namespace {

// The attribute table: 30 entries of 12 bytes from byte 2.
enum { TableAt = 2, EntryBytes = 12, Entries = 30 };
// Within an entry: id (0 for an unused slot), flags, value, worst, raw.
enum { IdAt = 0, ValueAt = 3, RawAt = 5 };

const AtaRegisters kSmartEnableOperations = {
    SmartEnableOperations,  // features D8h
    0,                      // count
    0,                      // LBA low
    SmartLbaMid,            // LBA mid 4Fh
    SmartLbaHigh,           // LBA high C2h
    AtaDeviceLba,           // device 40h
    AtaSmart};              // command B0h
const AtaRegisters kSmartReadData = {
    SmartReadData,  // features D0h
    1,              // count: one block
    0,              // LBA low
    SmartLbaMid,    // LBA mid 4Fh
    SmartLbaHigh,   // LBA high C2h
    AtaDeviceLba,   // device 40h
    AtaSmart};      // command B0h

bool FetchSmart(unsigned char* smart) {
  AtaResult ata;
  int result = AtaCommandNoData(DriveNumber, &kSmartEnableOperations, &ata);
  if (!AtaCommandSucceeded(result, ata, "SmartEnable")) return false;
  result = AtaCommandIn(DriveNumber, &kSmartReadData, smart, DriveBlockBytes, &ata);
  return AtaCommandSucceeded(result, ata, "GetSmart");
}

void CheckSmart(const unsigned char* smart) {
  if (!SmartChecksumOk(smart)) PrintFailure("Smart data checksum error!\n");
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

const BlockStep kSmartSteps[] = {
    {DriveBlockBytes, "smart.bin", "Smart", "Open Smart file Error\n",
     "Read Smart file Error\n", FetchSmart, CheckSmart, false}};

void ShowAttributeTable(const StageBlocks& blocks) { EchoAttributeTable(blocks.block[0]); }

}  // namespace

bool SmartChecksumOk(const unsigned char* smart) {
  uint32_t sum = BlockByteSum(smart);
  return sum != 0 && (sum & 0xFF) == 0;
}

const Stage SmartStage = {kSmartSteps, StepCount(kSmartSteps), ShowAttributeTable};
