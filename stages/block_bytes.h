// A drive's 512-byte data blocks: their size, the little-endian getters
// that read them, their byte sum, and the byte-pair swap that turns an ATA
// string field into text.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/little_endian.h"

enum { DriveBlockBytes = 512 };

// The 512 bytes of a block added up as unsigned values: the checksums of
// IDENTIFY DEVICE and SMART READ DATA are kept in their low 8 bits.
uint32_t BlockByteSum(const unsigned char* block);

// Swaps byte 0 with 1, 2 with 3, and so on; an odd last byte stays.
void SwapBytePairs(unsigned char* bytes, size_t length);
