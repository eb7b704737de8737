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

// One block of drive data: how many bytes, its dump file and messages, how
// to fetch it from the drive, and an optional check.
struct BlockStep {
  size_t size;             // the bytes the drive returns and the dump holds
  const char* dumpFile;    // "id.bin", "smart.bin"; NULL for an answer that
                           // only the drive gives (not kept, not in file mode)
  const char* stage;       // names the save messages: "<stage> - ok!", ...
  const char* openError;   // file mode: the dump file cannot be opened
  const char* readError;   // file mode: it holds fewer than size bytes
  // Drive mode: sends the block's commands; false, once the failure has
  // been echoed, means the block did not arrive.
  bool (*fetch)(unsigned char* block);
  // Drive mode, where the block carries a checksum: tests it before it is
  // saved, printing its message; the stage goes on either way. May be NULL.
  void (*check)(const unsigned char* block);
  // A block the stage can show without: when it does not arrive the stage
  // goes on, and in file mode a missing dump file is no failure.
  bool optional;
};

// The most steps a stage has.
enum { MostStageSteps = 3 };

// What a stage's steps brought: each step's block (zeros where nothing
// came) and whether it arrived (fetched, or loaded whole from its dump).
struct StageBlocks {
  const unsigned char* block[MostStageSteps];
  bool arrived[MostStageSteps];
};

// A stage: its steps, run in order, then what it shows of their blocks.
struct Stage {
  const BlockStep* steps;
  int count;
  // Decodes the blocks and echoes what they say.
  void (*show)(const StageBlocks& blocks);
};

template <int Count>
constexpr int StepCount(const BlockStep (&)[Count]) {
  static_assert(Count <= MostStageSteps, "a stage has at most MostStageSteps steps");
  return Count;
}

// Runs one step on block (room for step.size bytes, zeroed by the caller).
// From the drive: fetch, check, save; a failed command or a dump file that
// cannot be created ends the stage before it shows anything, unless the
// step is optional. From the dump files: load (or take `loaded`, the dump as
// it was already read); the stage goes on whatever the block holds. Sets
// *arrived; false when the stage ends here.
bool RunBlockStep(const BlockStep& step, DataSource source,
                  unsigned char* block, const DumpLoad* loaded, bool* arrived);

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
