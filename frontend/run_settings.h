// The per-run settings: fixed before the first stage and read by the stages.
#pragma once

extern bool FileMode;        // F: read the dump files instead of the drive
extern bool SerialInReport;  // N: the serial number goes into the report
extern bool NoClosingPrompt; // Y: end without the closing prompt
extern int DriveNumber;      // the physical drive examined

extern const char* const ToolVersion;
