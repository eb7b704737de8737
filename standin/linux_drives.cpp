// Physical drives on Linux: "\\.\PhysicalDriveN" is the kernel's N-th SCSI
// disk (/dev/sda for 0, /dev/sdaa for 26), opened for reading and writing
// without waiting for media, and its control requests handed to the storage
// stack of linux_storage.h.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "standin/linux_storage.h"
#include "standin/standin_parts.h"

void LinuxDriveName(unsigned drive, char* name) {
  // Bijective base 26 after "sd": a..z, aa..az, ..., up to drive 255 (sdiv).
  char letters[4];
  int count = 0;
  unsigned n = drive + 1;
  while (n > 0 && count < 4) {
    n--;
    letters[count++] = static_cast<char>('a' + n % 26);
    n /= 26;
  }
  int at = 0;
  name[at++] = 's';
  name[at++] = 'd';
  while (count > 0) name[at++] = letters[--count];
  name[at] = '\0';
}

int OpenLinuxDrive(const char* number, DWORD* error) {
  char* end = NULL;
  unsigned long drive = strtoul(number, &end, 10);
  if (*number < '0' || *number > '9' || *end != '\0' || drive > 255) {
    *error = ERROR_FILE_NOT_FOUND;
    return -1;
  }
  char name[8];
  LinuxDriveName(static_cast<unsigned>(drive), name);
  char device[16];
  snprintf(device, sizeof device, "/dev/%s", name);
  int fd = open(device, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) *error = WindowsErrorFromErrno(errno);
  return fd;
}

BOOL LinuxDriveControl(int fd, DWORD controlCode, LPVOID inBuffer,
                       DWORD inLength, LPVOID outBuffer, DWORD outLength,
                       LPDWORD bytesReturned) {
  *bytesReturned = 0;
  switch (controlCode) {
    case IOCTL_ATA_PASS_THROUGH:
      return AtaPassThroughControl(fd, inBuffer, inLength, outBuffer,
                                   outLength, bytesReturned);
    case IOCTL_IDE_PASS_THROUGH:
      return IdePassThroughControl(fd, inBuffer, inLength, outBuffer,
                                   outLength, bytesReturned);
    case IOCTL_SCSI_PASS_THROUGH:
      return ScsiPassThroughControl(fd, inBuffer, inLength, outBuffer,
                                    outLength, bytesReturned);
    case IOCTL_STORAGE_QUERY_PROPERTY:
      return StorageQueryControl(fd, inBuffer, inLength, outBuffer, outLength,
                                 bytesReturned);
    default:
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
  }
}
