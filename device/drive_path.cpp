// A drive named by its Windows device path, "\\.\PhysicalDriveN".
#include "device/drive_path.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "device/drive_access.h"
#include "device/platform.h"

int PhysicalDrivePathNumber(const char* argument) {
  static const char kPrefix[] = "\\\\.\\physicaldrive";
  const size_t prefixLength = sizeof kPrefix - 1;
  for (size_t i = 0; i < prefixLength; i++)
    if (tolower(static_cast<unsigned char>(argument[i])) != kPrefix[i])
      return DrivePathNone;
  const char* number = argument + prefixLength;
  // Digits alone, at most three of them: no sign, no space, no letter after.
  size_t digits = strspn(number, "0123456789");
  if (digits == 0 || digits > 3 || number[digits] != '\0') return DrivePathNotADrive;
  return atoi(number);
}

#ifdef _WIN32
int DriveNumberOfPath(const char* argument) {
  int drive = PhysicalDrivePathNumber(argument);
  if (drive < 0) return drive;
  int present[PresentDrivesRoom];
  int count = PresentDrives(present);
  for (int i = 0; i < count; i++)
    if (present[i] == drive) return drive;
  return DrivePathNotADrive;
}
#endif
