// A drive named by its Windows device name, "\\.\PhysicalDriveN" or
// "PhysicalDriveN".
#include "device/drive_path.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "device/drive_access.h"
#include "device/platform.h"

namespace {

// The argument past prefix (compared in any case), or NULL without it.
const char* AfterPrefix(const char* argument, const char* prefix) {
  for (; *prefix; prefix++, argument++)
    if (tolower(static_cast<unsigned char>(*argument)) != *prefix) return NULL;
  return argument;
}

}  // namespace

int PhysicalDrivePathNumber(const char* argument) {
  const char* device = AfterPrefix(argument, "\\\\.\\");
  const char* number = AfterPrefix(device ? device : argument, "physicaldrive");
  if (!number) return DrivePathNone;
  // Digits alone, at most three of them: no sign, no space, no letter after.
  size_t digits = strspn(number, "0123456789");
  if (digits == 0 || digits > 3 || number[digits] != '\0') return DrivePathNotADrive;
  return atoi(number);
}

#ifdef _WIN32
int DriveNumberOfPath(const char* argument) {
  int drive = PhysicalDrivePathNumber(argument);
  if (drive == DrivePathNone) return ArgumentNamingNoDrive(argument);
  if (drive < 0) return drive;
  int present[PresentDrivesRoom];
  int count = PresentDrives(present);
  for (int i = 0; i < count; i++)
    if (present[i] == drive) return drive;
  return DrivePathNotADrive;
}
#endif
