// The dump files "id.bin" and "smart.bin": exactly the bytes a drive
// returned, nothing added (512 for an ATA block; an NVMe drive's two Identify
// blocks of 4,096 and its 512-byte health log).
#pragma once

#include <stddef.h>

enum DumpReadResult { DumpNotOpened, DumpShort, DumpRead };

// The most bytes of a dump file ReadDumpFile counts: enough to tell any dump
// this tool writes from a longer file, and an end even for an endless one.
enum { DumpBytesCounted = 1 << 20 };

// What reading a dump file gave, and how many bytes the file held in all
// (0 when it could not be opened; counted up to DumpBytesCounted).
struct DumpLoad {
  DumpReadResult result;
  size_t fileBytes;
};

// Reads the first size bytes into block and counts the rest of the file; a
// short file leaves the rest of block as it was. The file is opened for
// update ("r+b"), as the tool always has.
DumpLoad ReadDumpFile(const char* fileName, unsigned char* block, size_t size);

// The same file read as though only its first size bytes had been asked for.
DumpReadResult ResultForSize(const DumpLoad& load, size_t size);

enum DumpWriteResult { DumpNotCreated, DumpNotWritten, DumpWritten };

// Creates or truncates the file and writes the block; counts as written only
// when both the write and the close succeed.
DumpWriteResult WriteDumpFile(const char* fileName, const unsigned char* block,
                              size_t size);
