// The one skeleton every data stage runs: a stage is a short table of block
// steps, and RunBlockStep carries out one step (fetch from the drive or load
// from the dump file, check, save, show). The helpers below are what the
// steps' own functions share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "device/drive_access.h"
#include "stages/dump_file.h"
#include "stages/stages.h"

// One block of drive data: how many bytes, its dump file and messages, how
// to fetch it from the drive, an optional check, and how to show it.
struct BlockStep {
  size_t size;             // the bytes the drive returns and the dump holds
  const char* dumpFile;    // "id.bin", "smart.bin"
  const char* stage;       // names the save messages: "<stage> - ok!", ...
  const char* openError;   // file mode: the dump file cannot be opened
  const char* readError;   // file mode: it holds fewer than size bytes
  // Drive mode: sends the block's commands; false, once the failure has
  // been echoed, ends the stage.
  bool (*fetch)(unsigned char* block);
  // Drive mode, where the block carries a checksum: tests it before it is
  // saved, printing its message; the stage goes on either way. May be NULL.
  void (*check)(const unsigned char* block);
  // Decodes the block and echoes what it says.
  void (*show)(const unsigned char* block);
};

// A stage: its steps, run in order until one ends the stage.
struct Stage {
  const BlockStep* steps;
  int count;
};

template <int Count>
constexpr int StepCount(const BlockStep (&)[Count]) {
  return Count;
}

// Runs one step on block (room for step.size bytes, zeroed by the caller).
// From the drive: fetch, check, save, show; a failed command or a dump file
// that cannot be created ends the stage before showing. From the dump files:
// load (or take `loaded`, the dump as it was already read), then show
// whatever the block holds. False when the stage ends here.
bool RunBlockStep(const BlockStep& step, DataSource source,
                  unsigned char* block, const DumpLoad* loaded);

// Echoes "IOCtl: <operation> failed 0x<last error>!" for a failed request;
// true when the request went through.
bool RequestSucceeded(int result, const char* operation);

// RequestSucceeded, then "ATA: <operation> failed! Error: 0x<status>" when
// the drive set ERR in the status the command returned.
bool AtaCommandSucceeded(int result, const AtaResult& ata, const char* operation);

// What the Identify stage of every drive shows: model, firmware and size
// echoed, the serial number into the report when asked for.
void EchoIdentity(const char* model, const char* firmware, uint32_t megabytes,
                  const char* serial);
