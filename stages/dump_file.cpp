#include "stages/dump_file.h"

#include <stdio.h>

DumpReadResult ReadDumpFile(const char* fileName, unsigned char* block,
                            size_t size) {
  FILE* file = fopen(fileName, "r+b");
  if (!file) return DumpNotOpened;
  // Byte by byte, so a short file keeps the bytes it did hold.
  size_t bytes = fread(block, 1, size, file);
  fclose(file);
  return bytes == size ? DumpRead : DumpShort;
}

DumpWriteResult WriteDumpFile(const char* fileName, const unsigned char* block,
                              size_t size) {
  FILE* file = fopen(fileName, "w+b");
  if (!file) return DumpNotCreated;
  bool written = fwrite(block, 1, size, file) == size;
  bool closed = fclose(file) == 0;
  return written && closed ? DumpWritten : DumpNotWritten;
}

namespace {

// The bytes of the file, counted until they pass limit; -1 when it cannot be
// opened. Read rather than seek: a folder opens on some systems but reads
// nothing.
long CountFileBytes(const char* fileName, size_t limit) {
  FILE* file = fopen(fileName, "rb");
  if (!file) return -1;
  size_t bytes = 0;
  unsigned char chunk[512];
  size_t got;
  while (bytes <= limit && (got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes += got;
  fclose(file);
  return static_cast<long>(bytes);
}

}  // namespace

bool DumpFileHoldsExactly(const char* fileName, size_t size) {
  return CountFileBytes(fileName, size) == static_cast<long>(size);
}

long DumpFileBytes(const char* fileName) {
  // Past 1 GiB the count stops: no dump file comes near it.
  return CountFileBytes(fileName, size_t{1} << 30);
}
