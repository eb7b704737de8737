// The dump files "id.bin" and "smart.bin": exactly the 512 bytes a drive
// returned, nothing added.
#pragma once

enum DumpReadResult { DumpNotOpened, DumpShort, DumpRead };

// Reads one 512-byte block; a short file leaves the rest of block as it was.
// The file is opened for update ("r+b"), as the tool always has.
DumpReadResult ReadDumpFile(const char* fileName, unsigned char* block);

enum DumpWriteResult { DumpNotCreated, DumpNotWritten, DumpWritten };

// Creates or truncates the file and writes the block; counts as written only
// when both the write and the close succeed.
DumpWriteResult WriteDumpFile(const char* fileName, const unsigned char* block);
