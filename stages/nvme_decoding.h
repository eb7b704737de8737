// Decoding of an NVMe drive's blocks: the texts and the size from its two
// Identify blocks, and the lines of its SMART / Health Information log.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/number_text.h"

// Room for the longest Identify text (the 40-character model) and its zero.
enum { NvmeTextBytes = 41 };
// Room for one health log line, its line end and its zero.
enum { HealthLineBytes = 64 };

// Model (bytes 24-63), firmware (64-71) and serial number (4-23) of the
// Identify Controller block: ASCII as stored, up to the field's length or its
// first zero byte, spaces kept. Each text needs NvmeTextBytes of room.
void NvmeControllerTexts(const unsigned char* controller, char* model,
                         char* firmware, char* serial);

// Size in MB (2^20 bytes) of the namespace: its size in logical blocks times
// the block size of the LBA format in use, the low 64 bits of the result.
uint64_t NvmeCapacityMegabytes(const unsigned char* nameSpace);
// The namespace's size in logical blocks (bytes 0-7), and the log2 of the
// block size of the LBA format in use.
uint64_t NvmeNamespaceBlocks(const unsigned char* nameSpace);
unsigned NvmeBlockSizeShift(const unsigned char* nameSpace);


// The composite temperature of the 512-byte health log in degrees Celsius;
// false when the drive reports none (0 K).
bool NvmeCompositeCelsius(const unsigned char* log, int* celsius);

// The health log lines, in the order they are shown.
enum { HealthLines = 15 };
// Line `line` (0 to HealthLines - 1) of the 512-byte health log: the label
// padded to 20 characters, " : ", the value and "\n".
void FormatHealthLine(const unsigned char* log, int line, char* text);
