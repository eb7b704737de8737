// The JSON document's drive object: the facts a run's blocks hold, under the
// names, nesting, types and units collectors already read for them, and the
// tool's own object "drevix" for the rest (its version, the drive, the
// verdict, the failure messages, the exit status). Each fact is written only
// when the block holding it arrived. Nothing here talks to a drive.
#pragma once

#include "common/json_writer.h"
#include "stages/drive_database.h"
#include "stages/stages.h"

struct JsonDriveFacts {
  const KeptBlocks* blocks;  // what the stages obtained; NULL when the run
                             // ended before them
  // A drive read from the device: its number, path and transport go in
  // (not in file mode, nor for a command line naming no drive).
  bool fromDrive;
  int driveNumber;
  const char* transport;     // the Drive line's label: "ATA", "USB", "NVMe"
  bool serial;               // N: the serial number goes in
  const KeptFailures* messages;  // the failure messages, each ending in
                                 // its line end
  int exitStatus;
  // A drive read from the device: what the system calls it ("/dev/sda",
  // "\\.\PhysicalDrive0") and how the run reached it ("sat", "ata",
  // "nvme"), device.name and device.type; NULL otherwise.
  const char* deviceName;
  const char* deviceType;
  // An ATA drive's attribute names and formats, family and warning
  // (stages/drive_database.h); NULL for the common settings.
  const AtaDriveSettings* drive;
};

// Writes the object as the next value of json.
void JsonDriveObject(JsonWriter* json, const JsonDriveFacts& facts);

// The 128-bit product of a and b, little-endian into 16 bytes (the bytes a
// drive's capacity comes to, exactly, however large its counts).
void Product128(uint64_t a, uint64_t b, unsigned char* product);
