// Physical drives on Linux: "\\.\PhysicalDriveN" is the N-th whole disk the
// kernel lists in /sys/block, the SCSI disks first in the kernel's letter
// order (sda, sdb, ..., sdz, sdaa, ...), then the NVMe namespaces by
// controller and namespace number (nvme0n1, nvme0n2, nvme1n1, ...). It is
// opened for reading and writing without waiting for media, and its control
// requests are handed to the storage stack of linux_storage.h. A path names
// the drive of the whole disk it is (or links to); a bare name ("sdb",
// "nvme1n1") the drive of that disk of the list.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "device/platform.h"
#include "device/drive_access.h"
#include "device/drive_path.h"
#include "standin/linux_storage.h"
#include "standin/standin_parts.h"

namespace {

enum { HighestDrive = 255, ListedDisksRoom = 1024, SectorBytes = 512 };

// "sda", "sdaa": a SCSI disk; its partitions ("sda1") end in digits.
bool IsScsiDiskName(const char* name) {
  if (strncmp(name, "sd", 2) != 0 || name[2] == '\0') return false;
  for (const char* c = name + 2; *c; c++)
    if (*c < 'a' || *c > 'z') return false;
  return true;
}

// Disks in drive-number order: SCSI disks before NVMe namespaces; SCSI
// letters shorter first, then alphabetically, which is the order the kernel
// hands them out; NVMe by controller, then namespace.
int CompareDisks(const void* left, const void* right) {
  const char* a = static_cast<const char*>(left);
  const char* b = static_cast<const char*>(right);
  unsigned aController, aNamespace, bController, bNamespace;
  const bool aNvme = IsNvmeNamespaceName(a, &aController, &aNamespace);
  const bool bNvme = IsNvmeNamespaceName(b, &bController, &bNamespace);
  if (aNvme != bNvme) return aNvme ? 1 : -1;
  if (aNvme) {
    if (aController != bController) return aController < bController ? -1 : 1;
    if (aNamespace != bNamespace) return aNamespace < bNamespace ? -1 : 1;
    return 0;
  }
  const size_t aLength = strlen(a), bLength = strlen(b);
  if (aLength != bLength) return aLength < bLength ? -1 : 1;
  return strcmp(a, b);
}

}  // namespace

bool IsNvmeNamespaceName(const char* name, unsigned* controller,
                         unsigned* namespaceNumber) {
  // "nvme0n1": controller 0, namespace 1. Partitions ("nvme0n1p1") and the
  // per-path devices of a multipath subsystem ("nvme0c1n1") are no whole disks.
  unsigned c = 0, n = 0;
  int end = 0;
  if (strncmp(name, "nvme", 4) != 0 ||
      sscanf(name, "nvme%un%u%n", &c, &n, &end) != 2 || name[end] != '\0')
    return false;
  // sscanf's %u would take a space or a sign before each number.
  for (const char* at = name + 4; *at; at++)
    if ((*at < '0' || *at > '9') && *at != 'n') return false;
  *controller = c;
  *namespaceNumber = n;
  return true;
}

namespace {

// The whole disks of sysRoot/block in drive-number order; false when the
// folder cannot be read.
bool ListLinuxDisks(const char* sysRoot, char (*disks)[DiskNameBytes],
                    unsigned* count) {
  char folder[PATH_MAX];
  snprintf(folder, sizeof folder, "%s/block", sysRoot);
  DIR* block = opendir(folder);
  if (!block) return false;
  *count = 0;
  unsigned controller, namespaceNumber;
  while (struct dirent* entry = readdir(block)) {
    const char* entryName = entry->d_name;
    if (strlen(entryName) >= DiskNameBytes || *count == ListedDisksRoom) continue;
    if (IsScsiDiskName(entryName) ||
        IsNvmeNamespaceName(entryName, &controller, &namespaceNumber))
      snprintf(disks[(*count)++], DiskNameBytes, "%s", entryName);
  }
  closedir(block);
  qsort(disks, *count, DiskNameBytes, CompareDisks);
  return true;
}

// The disk a drive number names, for the number as text ("0" to "255",
// digits alone); false when there is no such drive.
bool DiskOfNumberText(const char* number, char* name) {
  char* end = NULL;
  unsigned long drive = strtoul(number, &end, 10);
  return *number >= '0' && *number <= '9' && *end == '\0' &&
         drive <= HighestDrive &&
         LinuxDiskName(DriveSysfsRoot, static_cast<unsigned>(drive), name);
}

}  // namespace

bool LinuxDiskName(const char* sysRoot, unsigned drive, char* name) {
  char disks[ListedDisksRoom][DiskNameBytes];
  unsigned count = 0;
  if (!ListLinuxDisks(sysRoot, disks, &count) || drive >= count) return false;
  snprintf(name, DiskNameBytes, "%s", disks[drive]);
  return true;
}

int LinuxDriveOfDisk(const char* sysRoot, const char* name) {
  char disks[ListedDisksRoom][DiskNameBytes];
  unsigned count = 0;
  if (!ListLinuxDisks(sysRoot, disks, &count)) return -1;
  for (unsigned drive = 0; drive < count && drive <= HighestDrive; drive++)
    if (strcmp(disks[drive], name) == 0) return static_cast<int>(drive);
  return -1;
}

int LinuxDriveOfDevice(const char* sysRoot, unsigned major, unsigned minor) {
  char link[PATH_MAX + 64];
  char disk[PATH_MAX];
  snprintf(link, sizeof link, "%s/dev/block/%u:%u", sysRoot, major, minor);
  if (!realpath(link, disk)) return -1;
  const char* slash = strrchr(disk, '/');
  return slash ? LinuxDriveOfDisk(sysRoot, slash + 1) : -1;
}

int LinuxDriveOfPath(const char* sysRoot, const char* path) {
  struct stat status;
  if (stat(path, &status) != 0 || !S_ISBLK(status.st_mode)) return -1;
  return LinuxDriveOfDevice(sysRoot, major(status.st_rdev), minor(status.st_rdev));
}

const char* DriveSysfsRoot = "/sys";

int DriveNumberOfPath(const char* argument) {
  // A path is the file it names; a bare name is matched against the disks
  // of the list, so a word that names no disk ("abc", "f") keeps its old
  // meaning.
  const int drive = strpbrk(argument, DrivePathCharacters)
                        ? LinuxDriveOfPath(DriveSysfsRoot, argument)
                        : LinuxDriveOfDisk(DriveSysfsRoot, argument);
  return drive >= 0 ? drive : ArgumentNamingNoDrive(argument);
}

bool LinuxDriveExists(const char* number) {
  char name[DiskNameBytes];
  return DiskOfNumberText(number, name);
}

bool LinuxDiskPathAndSize(const char* sysRoot, unsigned drive, char* path,
                          size_t room, uint64_t* bytes) {
  char name[DiskNameBytes];
  if (!LinuxDiskName(sysRoot, drive, name)) return false;
  snprintf(path, room, "/dev/%s", name);
  // The kernel counts a disk's size in 512-byte sectors, whatever its
  // logical block size.
  char attribute[PATH_MAX];
  snprintf(attribute, sizeof attribute, "%s/block/%s/size", sysRoot, name);
  unsigned long long sectors = 0;
  FILE* file = fopen(attribute, "r");
  if (file) {
    if (fscanf(file, "%llu", &sectors) != 1) sectors = 0;
    fclose(file);
  }
  *bytes = static_cast<uint64_t>(sectors) * SectorBytes;
  return true;
}

extern "C" bool SystemDiskName(int drive, char* name, size_t room, uint64_t* bytes) {
  return drive >= 0 && drive <= HighestDrive &&
         LinuxDiskPathAndSize("/sys", static_cast<unsigned>(drive), name, room, bytes);
}

namespace {

// The drives this process has said are write-protected: each is said once,
// however often it is opened.
bool saidReadOnly[HighestDrive + 1];

void SayOpenedReadOnly(unsigned drive, const char* device) {
  if (saidReadOnly[drive]) return;
  saidReadOnly[drive] = true;
  fprintf(stderr, "%s is write-protected: it is opened for reading only, "
          "which is all reading its data needs as root.\n", device);
  fflush(stderr);
}

}  // namespace

// A disk is opened for reading and writing, as on Windows; where it is
// write-protected, for reading only (the commands sent only read); for the
// storage query alone, as its device node.
int OpenLinuxDiskDevice(const char* device, DWORD access, bool* readOnly,
                        DWORD* error) {
  *readOnly = false;
  // No access asked: the device node alone, which fstat and the storage
  // query need and any user may open.
  if (access == 0) {
    int fd = open(device, O_PATH | O_CLOEXEC);
    if (fd < 0) *error = WindowsErrorFromErrno(errno);
    return fd;
  }
  int fd = open(device, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // A write-protected disk refuses to open for writing; the pass-through
  // works on a read-only descriptor too, so that is no reason to fail.
  if (fd < 0 && errno == EROFS) {
    fd = open(device, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    *readOnly = fd >= 0;
  }
  if (fd < 0) *error = WindowsErrorFromErrno(errno);
  return fd;
}

int OpenLinuxDrive(const char* number, DWORD access, DWORD* error) {
  char name[DiskNameBytes];
  if (!DiskOfNumberText(number, name)) {
    *error = ERROR_FILE_NOT_FOUND;
    return -1;
  }
  char device[DiskNameBytes + 8];
  snprintf(device, sizeof device, "/dev/%s", name);
  bool readOnly = false;
  int fd = OpenLinuxDiskDevice(device, access, &readOnly, error);
  if (readOnly) SayOpenedReadOnly(static_cast<unsigned>(atoi(number)), device);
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
