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
#include <unistd.h>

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

// Disk names in drive-number order: SCSI disks before NVMe namespaces; SCSI
// letters shorter first, then alphabetically, which is the order the kernel
// hands them out; NVMe by controller, then namespace.
int CompareDiskNames(const char* a, const char* b) {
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

namespace {

// The decimal number whose digits start at *at (one digit at least, no sign
// or space), *at moved past them; false for none, or one past UINT_MAX.
bool TakeNumber(const char** at, unsigned* value) {
  unsigned long long number = 0;
  const char* c = *at;
  for (; *c >= '0' && *c <= '9'; c++) {
    number = number * 10 + static_cast<unsigned>(*c - '0');
    if (number > UINT_MAX) return false;
  }
  if (c == *at) return false;
  *at = c;
  *value = static_cast<unsigned>(number);
  return true;
}

}  // namespace

bool IsNvmeNamespaceName(const char* name, unsigned* controller,
                         unsigned* namespaceNumber) {
  // "nvme0n1": controller 0, namespace 1. Partitions ("nvme0n1p1") and the
  // per-path devices of a multipath subsystem ("nvme0c1n1") are no whole disks.
  // Read by hand: this is asked of every name the disk list sorts.
  if (strncmp(name, "nvme", 4) != 0) return false;
  const char* at = name + 4;
  unsigned c, n;
  if (!TakeNumber(&at, &c) || *at++ != 'n' || !TakeNumber(&at, &n) || *at != '\0')
    return false;
  *controller = c;
  *namespaceNumber = n;
  return true;
}

namespace {

// The whole disks of one sysfs tree, listed from its block folder the first
// time a drive number is asked for and kept for the rest of the process:
// the drive list's 99 tries and each open of a drive read no folder again.
// A disk's size is read the first time it is asked for. The tree's path is
// copied to the heap and each disk's facts sit together, so that a machine's
// few disks are one page of the table: each page a process first touches is
// a page fault (some 10 microseconds under QEMU).
struct ListedDisk {
  char name[DiskNameBytes];
  bool sizeRead;  // bytes holds the disk's size
  uint64_t bytes;
};
struct ListedDisks {
  char* sysRoot;  // the tree they are of; NULL before the listing
  bool readable;  // its block folder could be read
  unsigned count;
  ListedDisk disks[ListedDisksRoom];
};
ListedDisks listed;

// The whole disks of sysRoot/block in drive-number order; false when the
// folder cannot be read. Read with getdents64 into a buffer of its own,
// which asks the system less than a directory stream does.
bool ListLinuxDisks(const char* sysRoot, ListedDisk* disks, unsigned* count) {
  char folder[PATH_MAX];
  snprintf(folder, sizeof folder, "%s/block", sysRoot);
  const int block = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (block < 0) return false;
  *count = 0;
  unsigned controller, namespaceNumber;
  alignas(dirent64) char entries[8192];
  ssize_t got;
  while ((got = getdents64(block, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const dirent64* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      const char* entryName = entry->d_name;
      if (strlen(entryName) >= DiskNameBytes || *count == ListedDisksRoom) continue;
      if (!IsScsiDiskName(entryName) &&
          !IsNvmeNamespaceName(entryName, &controller, &namespaceNumber))
        continue;
      ListedDisk& disk = disks[(*count)++];
      disk = ListedDisk{};
      snprintf(disk.name, DiskNameBytes, "%s", entryName);
    }
  }
  close(block);
  qsort(disks, *count, sizeof *disks, [](const void* a, const void* b) {
    return CompareDiskNames(static_cast<const ListedDisk*>(a)->name,
                            static_cast<const ListedDisk*>(b)->name);
  });
  return true;
}

// The disks of sysRoot, listed now if this process has not listed that
// tree yet.
const ListedDisks& DisksOf(const char* sysRoot) {
  if (listed.sysRoot && strcmp(listed.sysRoot, sysRoot) == 0) return listed;
  free(listed.sysRoot);
  listed.sysRoot = strdup(sysRoot);  // without it the tree is listed again next time
  listed.count = 0;
  listed.readable = ListLinuxDisks(sysRoot, listed.disks, &listed.count);
  return listed;
}

// The size of drive N of the listed disks, in bytes, read from
// sysRoot/block/NAME/size the first time (0 when unreadable).
uint64_t DiskBytes(const char* sysRoot, unsigned drive) {
  ListedDisk& disk = listed.disks[drive];
  if (disk.sizeRead) return disk.bytes;
  // The kernel counts a disk's size in 512-byte sectors, whatever its
  // logical block size.
  char attribute[PATH_MAX];
  snprintf(attribute, sizeof attribute, "%s/block/%s/size", sysRoot, disk.name);
  // One read of the attribute, whole as sysfs gives it: digits, a line feed.
  unsigned long long sectors = 0;
  const int fd = open(attribute, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[32];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    text[length > 0 ? length : 0] = '\0';
    char* end = text;
    if (text[0] >= '0' && text[0] <= '9') sectors = strtoull(text, &end, 10);
    if (*end != '\0' && *end != '\n') sectors = 0;
  }
  disk.sizeRead = true;
  disk.bytes = static_cast<uint64_t>(sectors) * SectorBytes;
  return disk.bytes;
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

void ForgetListedDisks(void) {
  free(listed.sysRoot);
  listed.sysRoot = NULL;
}

bool LinuxDiskName(const char* sysRoot, unsigned drive, char* name) {
  const ListedDisks& disks = DisksOf(sysRoot);
  if (!disks.readable || drive >= disks.count) return false;
  snprintf(name, DiskNameBytes, "%s", disks.disks[drive].name);
  return true;
}

int LinuxDriveOfDisk(const char* sysRoot, const char* name) {
  const ListedDisks& disks = DisksOf(sysRoot);
  if (!disks.readable) return -1;
  for (unsigned drive = 0; drive < disks.count && drive <= HighestDrive; drive++)
    if (strcmp(disks.disks[drive].name, name) == 0) return static_cast<int>(drive);
  return -1;
}

int LinuxDriveOfDevice(const char* sysRoot, unsigned major, unsigned minor) {
  char name[DiskNameBytes];
  return LinuxDeviceName(sysRoot, major, minor, name) ? LinuxDriveOfDisk(sysRoot, name) : -1;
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
  *bytes = DiskBytes(sysRoot, drive);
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
  fflush(stdout);  // the console text this sentence follows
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

namespace {

// The disks this process has opened stay open until it ends: Windows opens a
// drive anew for each request, and on Linux each open and close of a block
// device costs the kernel far more than the request itself, so a drive's
// later opens for the same access get the descriptor its first open got. A
// descriptor lent to a handle is not lent again until that handle closes;
// a second handle open at once gets a descriptor of its own. Its device
// numbers are kept too, learnt on the first storage query.
struct KeptDisk {
  char device[DiskNameBytes + 8];  // "/dev/sdb"
  bool queryOnly;                  // opened with no access (O_PATH)
  bool readOnly;                   // write-protected: opened for reading
  bool lent;                       // a handle holds it now
  bool numbersKnown;
  unsigned major, minor;
  int fd;
};
enum { KeptDiskRoom = 16 };
KeptDisk keptDisks[KeptDiskRoom];
int keptDiskCount;

KeptDisk* KeptDiskOfDescriptor(int fd) {
  for (int i = 0; i < keptDiskCount; i++)
    if (keptDisks[i].fd == fd) return &keptDisks[i];
  return NULL;
}

// A descriptor no handle holds, of device as opened for the access asked:
// one opened with access serves a query too.
KeptDisk* IdleKeptDisk(const char* device, bool queryOnly) {
  KeptDisk* found = NULL;
  for (int i = 0; i < keptDiskCount; i++) {
    KeptDisk& kept = keptDisks[i];
    if (kept.lent || strcmp(kept.device, device) != 0 || (kept.queryOnly && !queryOnly))
      continue;
    if (kept.queryOnly == queryOnly) return &kept;
    found = &kept;
  }
  return found;
}

void KeepDisk(const char* device, bool queryOnly, bool readOnly, int fd) {
  if (keptDiskCount == KeptDiskRoom || strlen(device) >= sizeof keptDisks[0].device) return;
  KeptDisk& kept = keptDisks[keptDiskCount++];
  kept = {};
  memcpy(kept.device, device, strlen(device) + 1);
  kept.queryOnly = queryOnly;
  kept.readOnly = readOnly;
  kept.lent = true;
  kept.fd = fd;
}

}  // namespace

int OpenLinuxDrive(const char* number, DWORD access, DWORD* error) {
  char name[DiskNameBytes];
  if (!DiskOfNumberText(number, name)) {
    *error = ERROR_FILE_NOT_FOUND;
    return -1;
  }
  char device[DiskNameBytes + 8];
  snprintf(device, sizeof device, "/dev/%s", name);
  bool readOnly = false;
  int fd = OpenKeptDiskDevice(device, access, &readOnly, error);
  if (readOnly) SayOpenedReadOnly(static_cast<unsigned>(atoi(number)), device);
  return fd;
}

int OpenKeptDiskDevice(const char* device, DWORD access, bool* readOnly, DWORD* error) {
  const bool queryOnly = access == 0;
  if (KeptDisk* kept = IdleKeptDisk(device, queryOnly)) {
    kept->lent = true;
    *readOnly = kept->readOnly;
    return kept->fd;
  }
  int fd = OpenLinuxDiskDevice(device, access, readOnly, error);
  if (fd >= 0) KeepDisk(device, queryOnly, *readOnly, fd);
  return fd;
}

void CloseLinuxDrive(int fd) {
  if (KeptDisk* kept = KeptDiskOfDescriptor(fd))
    kept->lent = false;
  else
    close(fd);
}

bool KeptDiskNumbers(int fd, unsigned* diskMajor, unsigned* diskMinor) {
  const KeptDisk* kept = KeptDiskOfDescriptor(fd);
  if (!kept || !kept->numbersKnown) return false;
  *diskMajor = kept->major;
  *diskMinor = kept->minor;
  return true;
}

void KeepDiskNumbers(int fd, unsigned diskMajor, unsigned diskMinor) {
  if (KeptDisk* kept = KeptDiskOfDescriptor(fd)) {
    kept->numbersKnown = true;
    kept->major = diskMajor;
    kept->minor = diskMinor;
  }
}

void CloseKeptDisks(void) {
  for (int i = 0; i < keptDiskCount; i++) close(keptDisks[i].fd);
  keptDiskCount = 0;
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
