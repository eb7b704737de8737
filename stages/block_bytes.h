// Little-endian getters over a drive's 512-byte data blocks, and the byte-pair
// swap that turns an ATA string field into text. Reading through getters
// keeps the decoding free of alignment and host byte order.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { DriveBlockBytes = 512 };

inline uint32_t Le32At(const unsigned char* block, size_t at) {
  return block[at] | block[at + 1] << 8 | block[at + 2] << 16 |
         static_cast<uint32_t>(block[at + 3]) << 24;
}

inline uint64_t Le48At(const unsigned char* block, size_t at) {
  return Le32At(block, at) | static_cast<uint64_t>(block[at + 4]) << 32 |
         static_cast<uint64_t>(block[at + 5]) << 40;
}

inline uint64_t Le64At(const unsigned char* block, size_t at) {
  return Le32At(block, at) | static_cast<uint64_t>(Le32At(block, at + 4)) << 32;
}

// Swaps byte 0 with 1, 2 with 3, and so on; an odd last byte stays.
void SwapBytePairs(unsigned char* bytes, size_t length);
