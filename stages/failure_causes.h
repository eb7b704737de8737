// Why a run could not read a drive or write a file, in one plain sentence on
// standard error after the failure message. Standard output keeps its
// messages as they are; these sentences come on top. Each is said at most
// once per run, however many stages fail the same way.
#pragma once

#include <stddef.h>

#include "device/folder_file.h"

// Forgets what this run has said: called when a run starts.
void ForgetFailureCauses(void);

// After "IOCtl: ... failed 0x<error>!": the cause of a system error code the
// program knows (no such drive, access denied, a request this system does
// not carry, a USB bridge that passes no ATA commands); nothing for others.
void ExplainDriveError(unsigned long error);

// A file of the current folder (the report, a dump file) was not opened in
// that mode (OpenFolderFile, device/folder_file.h), for the reason given:
// a link, something other than a regular file, the rights of this user
// (file mode opens dump files for update), or the system's error. Nothing
// for a dump file that file mode finds absent.
void ExplainFileRefused(const char* fileName, FolderFileMode mode,
                        const FolderFileRefusal& refusal);

// The drive list at the prompt came out empty.
void ExplainEmptyDriveList(void);

// File mode: id.bin, read whole, holds `bytes` bytes (as ReadDumpFile counts
// them), a size no run writes (512 bytes for an ATA drive, 8,192 for an NVMe
// drive). Says nothing for those two sizes.
void ExplainIdentifyDumpSize(const char* fileName, size_t bytes);
