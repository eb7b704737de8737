// The one skeleton every data stage runs: a stage is a short table of block
// steps and a show, RunBlockStep carries out one step (fetch from the drive
// or load from the dump file, check, save), and the stage then shows what
// its steps brought. The helpers below are what the steps' own functions
// share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "device/drive_access.h"
#include "stages/dump_file.h"
#include "stages/stages.h"

// The blocks a stage's steps bring, by name: what a stage's show and the
// run's kept blocks address them by, whatever the order of the steps.
enum StageBlockName {
  IdentifyBlock,     // IDENTIFY DEVICE, or an NVMe drive's Identify pair
  SmartDataBlock,    // SMART READ DATA, or an NVMe drive's health log
  ThresholdsBlock,   // SMART READ ATTRIBUTE THRESHOLDS
  ReturnStatusBlock, // SMART RETURN STATUS's answer, one AtaReturnStatus byte
  SelfTestLogBlock,  // the self-test log ("selftest.bin")
  ErrorLogBlock,     // the error log: ATA summary, NVMe Error Information
  LogDirectoryBlock, // the ATA log directory (never kept in a file)
  StatisticsBlock,   // the ATA device statistics ("devstat.bin")
  // A SCSI disk's: INQUIRY is its IdentifyBlock and the LOG SENSE pages its
  // SmartDataBlock; these are the rest of its two stages.
  ScsiSerialBlock,    // VPD page 80h
  ScsiCapacityBlock,  // READ CAPACITY
  ScsiModePageBlock,  // MODE SENSE of page 1Ch
  ScsiDefectsBlock,   // READ DEFECT DATA's header
  StageBlockNames
};

struct StageBlocks;

// One block of drive data: its name, how many bytes, its dump file and
// messages, how to fetch it from the drive, and an optional check.
struct BlockStep {
  StageBlockName name;

  size_t size;             // the bytes the drive returns and the dump holds
  const char* dumpFile;    // "id.bin", "smart.bin"; NULL for an answer that
                           // only the drive gives (not kept, not in file mode)
  const char* stage;       // names the save messages: "<stage> - ok!", ...
  const char* openError;   // file mode: the dump file cannot be opened
  const char* readError;   // file mode: it holds fewer than size bytes
  // Drive mode: sends the block's commands; false, once the failure has
  // been echoed, means the block did not arrive. sofar holds what the
  // run's steps brought before this one (the Identify stage's block too).
  bool (*fetch)(unsigned char* block, const StageBlocks& sofar);
  // Drive mode, where the block carries a checksum: tests it before it is
  // saved, printing its message; the stage goes on either way. May be NULL.
  void (*check)(const unsigned char* block);
  // A block the stage can show without: when it does not arrive the stage
  // goes on, and in file mode a missing dump file is no failure.
  bool optional;
  // Drive mode: whether the drive has the block at all, as the blocks
  // before it say (a log the SMART data says is not kept); the step is not
  // run when it says no. NULL: always run. File mode loads whatever dump
  // file is there.
  bool (*wanted)(const StageBlocks& sofar);
};

// What a stage's steps brought, by block name: each step's block (zeros
// where nothing came; NULL for a block no step of the stage ran) and whether
// it arrived (fetched, or loaded whole from its dump).
struct StageBlocks {
  const unsigned char* block[StageBlockNames];
  bool arrived[StageBlockNames];
  // The step was not run: the blocks before it say the drive has no such
  // block (BlockStep::wanted).
  bool notKept[StageBlockNames];
  bool fromDrive;  // the blocks came from the drive, not from dump files
};

// A stage: its steps, run in order, then what it shows of their blocks.
struct Stage {
  const BlockStep* steps;
  int count;
  // Decodes the blocks and echoes what they say.
  void (*show)(const StageBlocks& blocks);
};

// The room for the SMART stage's blocks of either kind, one after another.
enum { SmartStageBytes = 16 * 512 };

// The bytes the steps of a table bring in all.
template <int Count>
constexpr size_t StepsBytes(const BlockStep (&steps)[Count], int from = 0) {
  return from == Count ? 0 : steps[from].size + StepsBytes(steps, from + 1);
}

template <int Count>
constexpr int StepCount(const BlockStep (&)[Count]) {
  static_assert(Count <= StageBlockNames, "a stage has a step per block at most");
  return Count;
}

// Runs one step on block (room for step.size bytes, zeroed by the caller).
// From the drive: fetch, check, save; a failed command or a dump file that
// cannot be created ends the stage before it shows anything, unless the
// step is optional. From the dump files: load (or take `loaded`, the dump as
// it was already read); the stage goes on whatever the block holds. Sets
// *arrived; false when the stage ends here.
bool RunBlockStep(const BlockStep& step, DataSource source,
                  unsigned char* block, const DumpLoad* loaded,
                  const StageBlocks& sofar, bool* arrived);

// Reads count 512-byte sectors of an ATA log with SMART READ LOG into block,
// quietly: a drive that refuses the log, a request that fails, or an answer
// of zeros alone (a bridge that hides the refusal) only gives false. The
// view says the log was not read.
bool AtaLogIn(unsigned char address, unsigned char count, unsigned char* block);

// Echoes "IOCtl: <operation> failed 0x<last error>!" for a failed request;
// true when the request went through.
bool RequestSucceeded(int result, const char* operation);

// RequestSucceeded, then "ATA: <operation> failed! Error: 0x<status>" when
// the drive set ERR in the status the command returned.
bool AtaCommandSucceeded(int result, const AtaResult& ata, const char* operation);

// Reads one 512-byte block from the run's drive with a data-in ATA command;
// false, with its failure echoed as AtaCommandSucceeded echoes it, when the
// block did not come.
bool AtaBlockIn(const AtaRegisters* regs, unsigned char* block, const char* operation);

// What the Identify stage of every drive shows: model, firmware and size
// echoed, the serial number into the report when asked for; each byte of the
// texts outside printable ASCII shown as '?'.
void EchoIdentity(const char* model, const char* firmware, uint64_t megabytes,
                  const char* serial);

// A detailed view's line sink (stages/health_verdict.h): echoes the line.
void EchoDetailLine(const char* line, void* context);

// The detailed view of either kind when its SMART block did not arrive whole
// (the detail stages show nothing of such a block): "\nSmart:\n" and the
// no-data verdict line echoed, and the run counted as failed.
void EchoNoSmartData(void);
