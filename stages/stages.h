// The two data stages of a run: each obtains its blocks (from the drive, or
// in file mode from its dump file), saves what the drive returned,
// decodes it and echoes the result to the console and the report.
#pragma once

#include <stdint.h>

// IDENTIFY DEVICE: model, firmware, capacity, and the serial number into the
// report when asked for.
void IdentifyStage(const char* dumpFileName);

// SMART ENABLE OPERATIONS, SMART READ DATA: the attribute table.
void SmartStage(const char* dumpFileName);

// The same two stages for an NVMe drive: Identify Controller and Identify
// Namespace (8,192 bytes in "id.bin"), then the SMART / Health Information
// log (512 bytes in "smart.bin") as its fifteen lines.
void NvmeIdentifyStage(const char* dumpFileName);
void NvmeSmartStage(const char* dumpFileName);
// File mode: an identify dump of exactly 8,192 bytes is an NVMe drive's pair.
bool NvmeDumpPair(const char* identifyDumpName);

// Decoding, kept apart from the stages for tests.
// Capacity in MB (2^20 bytes) from the 48-bit sector count of words 100-103,
// or the 28-bit count of words 60-61 when a drive has no 48-bit count, times
// the logical sector size (the low 64 bits of the MB).
uint64_t CapacityMegabytes(const unsigned char* identify);
// The logical sector size in words: words 117-118 when word 106 is valid and
// says the sector is longer than 256 words and they hold at least 256, else
// 256 (512 bytes).
uint32_t LogicalSectorWords(const unsigned char* identify);
// False only when byte 510 holds the signature A5h and the 512 bytes do not
// sum to 0 modulo 256.
bool IdentifyChecksumOk(const unsigned char* identify);
// True when the 512 bytes sum to a nonzero multiple of 256.
bool SmartChecksumOk(const unsigned char* smart);
