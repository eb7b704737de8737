// The steps the ATA and the NVMe stages share, each with the messages it
// reports.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Echoes "IOCtl: <operation> failed 0x<last error>!" for a failed request,
// or "ATA: <operation> failed! Error: 0x<status>" when the drive set ERR;
// true when the command went through cleanly.
bool CommandSucceeded(int result, const char* operation);

// File mode: reads the block's size bytes from its dump file, printing
// openError or readError (console only) when the file is missing or short.
void LoadDumpFile(const char* fileName, unsigned char* block, size_t size,
                  const char* openError, const char* readError);

// Drive mode: saves the block and prints "<stage> - ok!" or the stage's
// "Create File Error" / "Write File Error" (console only). False when the
// file could not be created, which ends the stage.
bool SaveDumpFile(const char* fileName, const unsigned char* block,
                  size_t size, const char* stage);

// What the Identify stage of every drive shows: model, firmware and size
// echoed, the serial number into the report when asked for; each byte of the
// texts outside printable ASCII shown as '?'.
void EchoIdentity(const char* model, const char* firmware, uint64_t megabytes,
                  const char* serial);
