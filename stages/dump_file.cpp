#include "stages/dump_file.h"

#include <stdio.h>

DumpLoad ReadDumpFile(const char* fileName, unsigned char* block, size_t size) {
  FolderFileRefusal refusal;
  FILE* file = OpenFolderFile(fileName, FolderFileUpdate, &refusal);
  if (!file) return {DumpNotOpened, 0, refusal};
  // Byte by byte, so a short file keeps the bytes it did hold.
  size_t bytes = fread(block, 1, size, file);
  const DumpReadResult result = bytes == size ? DumpRead : DumpShort;
  // The rest only counted, so the caller learns the file's size from this
  // one open.
  unsigned char chunk[512];
  size_t got;
  while (bytes < DumpBytesCounted && (got = fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes += got;
  fclose(file);
  return {result, bytes, refusal};
}

DumpReadResult ResultForSize(const DumpLoad& load, size_t size) {
  if (load.result == DumpNotOpened) return DumpNotOpened;
  return load.fileBytes >= size ? DumpRead : DumpShort;
}

DumpWriteResult WriteDumpFile(const char* fileName, const unsigned char* block,
                              size_t size, FolderFileRefusal* refusal) {
  FILE* file = OpenFolderFile(fileName, FolderFileCreate, refusal);
  if (!file) return DumpNotCreated;
  // Unbuffered: the block goes to the file in one write.
  setvbuf(file, NULL, _IONBF, 0);
  bool written = fwrite(block, 1, size, file) == size;
  bool closed = fclose(file) == 0;
  return written && closed ? DumpWritten : DumpNotWritten;
}
