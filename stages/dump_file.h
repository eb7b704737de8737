// The dump files "id.bin" and "smart.bin": exactly the bytes a drive
// returned, nothing added (512 for an ATA block; an NVMe drive's two Identify
// blocks of 4,096 and its 512-byte health log).
#pragma once

#include <stddef.h>

enum DumpReadResult { DumpNotOpened, DumpShort, DumpRead };

// Reads the first size bytes; a short file leaves the rest of block as it
// was. The file is opened for update ("r+b"), as the tool always has.
DumpReadResult ReadDumpFile(const char* fileName, unsigned char* block,
                            size_t size);

enum DumpWriteResult { DumpNotCreated, DumpNotWritten, DumpWritten };

// Creates or truncates the file and writes the block; counts as written only
// when both the write and the close succeed.
DumpWriteResult WriteDumpFile(const char* fileName, const unsigned char* block,
                              size_t size);

// True when the file can be read and holds exactly size bytes.
bool DumpFileHoldsExactly(const char* fileName, size_t size);

// The bytes the file holds, counted by reading it; -1 when it cannot be
// opened for reading.
long DumpFileBytes(const char* fileName);
