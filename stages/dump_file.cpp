#include "stages/dump_file.h"

#include <stdio.h>

#include "stages/block_bytes.h"

DumpReadResult ReadDumpFile(const char* fileName, unsigned char* block) {
  FILE* file = fopen(fileName, "r+b");
  if (!file) return DumpNotOpened;
  size_t items = fread(block, DriveBlockBytes, 1, file);
  fclose(file);
  return items == 1 ? DumpRead : DumpShort;
}

DumpWriteResult WriteDumpFile(const char* fileName, const unsigned char* block) {
  FILE* file = fopen(fileName, "w+b");
  if (!file) return DumpNotCreated;
  bool written = fwrite(block, DriveBlockBytes, 1, file) == 1;
  bool closed = fclose(file) == 0;
  return written && closed ? DumpWritten : DumpNotWritten;
}
