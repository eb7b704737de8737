// Little-endian getters over bytes a drive or the storage stack returned,
// and the one setter (with its 32-bit form) for the answers the Linux
// stand-in and the simulated stack lay out and the blocks tests make.
// Reading through them keeps decoding free of alignment, host byte order and
// struct casts, whatever bytes come back.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline uint32_t Le16At(const unsigned char* bytes, size_t at) {
  return bytes[at] | static_cast<uint32_t>(bytes[at + 1]) << 8;
}

inline uint32_t Le32At(const unsigned char* bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<uint32_t>(bytes[at + 3]) << 24;
}

inline uint64_t Le48At(const unsigned char* bytes, size_t at) {
  return Le32At(bytes, at) | static_cast<uint64_t>(bytes[at + 4]) << 32 |
         static_cast<uint64_t>(bytes[at + 5]) << 40;
}

inline uint64_t Le64At(const unsigned char* bytes, size_t at) {
  return Le32At(bytes, at) | static_cast<uint64_t>(Le32At(bytes, at + 4)) << 32;
}

// The `width` bytes at bytes + at (1 to 8), the lowest first.
inline uint64_t LeAt(const unsigned char* bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; i--) value = value << 8 | bytes[at + i];
  return value;
}

// Writes the low `width` bytes of value at bytes + at, the lowest first.
inline void PutLeAt(unsigned char* bytes, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; i++) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void PutLe32At(unsigned char* bytes, size_t at, uint32_t value) {
  PutLeAt(bytes, at, value, 4);
}
