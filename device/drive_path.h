// A drive named by the system's name for it, kept apart for tests on any
// system: the number in a Windows drive name, and what an argument that
// names no drive is.
#pragma once

#include <string.h>

#include "device/drive_access.h"

// "\\.\PhysicalDriveN" or "PhysicalDriveN" (in any case, N one to three
// digits) gives N; DrivePathNone for an argument without the name,
// DrivePathNotADrive for the name followed by anything else. Only the text
// is looked at.
int PhysicalDrivePathNumber(const char* argument);

// The characters only a path holds on this system: "/" on Linux; "\" and
// ":" on Windows (".\id.bin", "C:", "\\.\C:").
#ifdef _WIN32
#define DrivePathCharacters "\\:"
#else
#define DrivePathCharacters "/"
#endif

// What DriveNumberOfPath answers for an argument that is no drive of the
// system: DrivePathNotADrive for a path, DrivePathNone for anything else (a
// drive number and option letters, read as they always were).
inline int ArgumentNamingNoDrive(const char* argument) {
  return strpbrk(argument, DrivePathCharacters) ? DrivePathNotADrive : DrivePathNone;
}
