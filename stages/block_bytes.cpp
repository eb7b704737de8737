#include "stages/block_bytes.h"

void SwapBytePairs(unsigned char* bytes, size_t length) {
  for (size_t i = 0; i + 1 < length; i += 2) {
    unsigned char first = bytes[i];
    bytes[i] = bytes[i + 1];
    bytes[i + 1] = first;
  }
}

uint32_t BlockByteSum(const unsigned char* block) {
  uint32_t sum = 0;
  for (int i = 0; i < DriveBlockBytes; i++) sum += block[i];
  return sum;
}
