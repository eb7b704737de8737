// The dump files "id.bin" and "smart.bin": exactly the bytes a drive
// returned, nothing added (512 for an ATA block; an NVMe drive's two Identify
// blocks of 4,096 and its 512-byte health log). Each is a regular file of the
// current folder (device/folder_file.h): a link, a folder, a FIFO or a
// device in its place is neither read nor written.
#pragma once

#include <stddef.h>

#include "device/folder_file.h"

enum DumpReadResult { DumpNotOpened, DumpShort, DumpRead };

// The most bytes of a dump file ReadDumpFile counts: enough to tell any dump
// this tool writes from a longer file, and an end even for an endless one.
enum { DumpBytesCounted = 1 << 20 };

// What reading a dump file gave, how many bytes the file held in all (0 when
// it could not be opened; counted up to DumpBytesCounted), and why it could
// not be opened.
struct DumpLoad {
  DumpReadResult result;
  size_t fileBytes;
  FolderFileRefusal refusal;
};

// Reads the first size bytes into block and counts the rest of the file; a
// short file leaves the rest of block as it was. The file is opened for
// update ("r+b"), as the tool always has.
DumpLoad ReadDumpFile(const char* fileName, unsigned char* block, size_t size);

// The same file read as though only its first size bytes had been asked for.
DumpReadResult ResultForSize(const DumpLoad& load, size_t size);

enum DumpWriteResult { DumpNotCreated, DumpNotWritten, DumpWritten };

// Creates or empties the file and writes the block; counts as written only
// when both the write and the close succeed. *refusal says why a file was
// not created.
DumpWriteResult WriteDumpFile(const char* fileName, const unsigned char* block,
                              size_t size, FolderFileRefusal* refusal);
