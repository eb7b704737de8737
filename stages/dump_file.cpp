#include "stages/dump_file.h"

#include <stdio.h>

#include "stages/block_bytes.h"

DumpReadResult ReadDumpFile(const char* fileName, unsigned char* block) {
  FILE* file = fopen(fileName, "r+b");
  if (!file) return DumpNotOpened;
  // Byte by byte, so a short file keeps the bytes it did hold.
  size_t bytes = fread(block, 1, DriveBlockBytes, file);
  fclose(file);
  return bytes == DriveBlockBytes ? DumpRead : DumpShort;
}

DumpWriteResult WriteDumpFile(const char* fileName, const unsigned char* block) {
  FILE* file = fopen(fileName, "w+b");
  if (!file) return DumpNotCreated;
  bool written = fwrite(block, 1, DriveBlockBytes, file) == DriveBlockBytes;
  bool closed = fclose(file) == 0;
  return written && closed ? DumpWritten : DumpNotWritten;
}
