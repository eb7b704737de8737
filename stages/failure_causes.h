// Why a run could not read a drive or write a file, in one plain sentence on
// standard error after the failure message. Standard output keeps its
// messages as they are; these sentences come on top. Each is said at most
// once per run, however many stages fail the same way.
#pragma once

#include <stddef.h>

// Forgets what this run has said: called when a run starts.
void ForgetFailureCauses(void);

// After "IOCtl: ... failed 0x<error>!": the cause of a system error code the
// program knows (no such drive, access denied, a request this system does
// not carry, a USB bridge that passes no ATA commands); nothing for others.
void ExplainDriveError(unsigned long error);

// A file the run had to create (the report, a dump file) could not be; the
// reason is the C library's error number.
void ExplainFileNotCreated(const char* fileName, int errorNumber);

// The drive list at the prompt came out empty.
void ExplainEmptyDriveList(void);

// File mode: id.bin, read whole, holds `bytes` bytes (as ReadDumpFile counts
// them), a size no run writes (512 bytes for an ATA drive, 8,192 for an NVMe
// drive). Says nothing for those two sizes.
void ExplainIdentifyDumpSize(const char* fileName, size_t bytes);
