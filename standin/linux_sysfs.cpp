// IOCTL_STORAGE_QUERY_PROPERTY from sysfs: what the kernel knows of a disk
// (its SCSI vendor, product and revision texts, or an NVMe controller's
// model, firmware and serial, and the bus it hangs on) laid out as the
// STORAGE_DEVICE_DESCRIPTOR the Windows storage stack returns. The
// protocol-specific properties of NVMe disks go to linux_nvme.cpp.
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

#include "standin/linux_storage.h"
#include "standin/standin_parts.h"

namespace {

// A path the kernel takes is at most PATH_MAX bytes; a longer one joined here
// is cut, and opens nothing, as it would not have opened whole. The path
// buffers live on the stack of every storage query, where each page a
// query first touches costs the process a page fault.
enum { TextBytes = 256, PathBytes = PATH_MAX };

// The vendor text of an NVMe disk's descriptor, padded as an INQUIRY vendor
// is, so the drive list shows "NVMe    " before the model as Windows does.
const char kNvmeVendor[] = "NVMe    ";

// A sysfs attribute's text without its closing line feed; the padding of
// SCSI INQUIRY texts is kept, as Windows keeps it. Empty when absent. Read
// with one read: sysfs gives an attribute whole. Like every helper here that
// holds a path buffer, it is kept out of line, so that its buffer takes
// stack only while it runs, not in each caller's frame.
[[gnu::noinline]] void ReadAttribute(const char* folder, const char* name, char* text) {
  char path[PathBytes];
  text[0] = '\0';
  if (snprintf(path, sizeof path, "%s/%s", folder, name) >= PathBytes) return;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t length = read(fd, text, TextBytes - 1);
  close(fd);
  text[length > 0 ? length : 0] = '\0';
  text[strcspn(text, "\n")] = '\0';
}

[[gnu::noinline]] bool FileIn(const char* folder, const char* name) {
  char path[PathBytes];
  if (snprintf(path, sizeof path, "%s/%s", folder, name) >= PathBytes)
    return false;
  return access(path, F_OK) == 0;
}

// "ata3": a libata port.
bool IsAtaPort(const char* component) {
  if (strncmp(component, "ata", 3) != 0 || component[3] == '\0') return false;
  for (const char* c = component + 3; *c; c++)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// "1-2:1.0" or "2-1.4:1.0": a USB interface (bus-port path, configuration,
// interface number).
bool IsUsbInterface(const char* component) {
  const char* colon = strchr(component, ':');
  const char* dash = strchr(component, '-');
  if (!colon || !dash || dash > colon || dash == component) return false;
  for (const char* c = component; c < dash; c++)
    if (*c < '0' || *c > '9') return false;
  return strchr(colon, '.') != NULL;
}

// A libata port with a serial link up reports its speed in Gbps; a parallel
// ATA port has no such link speed.
[[gnu::noinline]] bool AtaPortIsSerial(const char* portFolder) {
  char folder[PathBytes];
  DIR* port = opendir(portFolder);
  if (!port) return false;
  bool serial = false;
  while (struct dirent* entry = readdir(port)) {
    if (strncmp(entry->d_name, "link", 4) != 0) continue;
    snprintf(folder, sizeof folder, "%s/%s/ata_link/%s", portFolder,
             entry->d_name, entry->d_name);
    char speed[TextBytes];
    ReadAttribute(folder, "sata_spd", speed);
    if (strstr(speed, "Gbps")) serial = true;
  }
  closedir(port);
  return serial;
}

// The bus of a SCSI device, by the chain of devices from the root down to
// it: a libata port in the chain makes it an ATA disk, serial or parallel
// (libata has no USB transport, so no USB device hangs above or below a
// port, and no folder need be asked); otherwise any USB interface or USB
// device above it makes it a USB disk.
[[gnu::noinline]] STORAGE_BUS_TYPE BusOfDevice(const char* devicePath) {
  char walk[PATH_MAX];
  snprintf(walk, sizeof walk, "%s", devicePath);
  for (char* slash = strrchr(walk, '/'); slash && slash != walk; slash = strrchr(walk, '/')) {
    if (IsAtaPort(slash + 1)) return AtaPortIsSerial(walk) ? BusTypeSata : BusTypeAta;
    *slash = '\0';
  }
  snprintf(walk, sizeof walk, "%s", devicePath);
  for (char* slash = strrchr(walk, '/'); slash && slash != walk; slash = strrchr(walk, '/')) {
    if (IsUsbInterface(slash + 1) || FileIn(walk, "idVendor")) return BusTypeUsb;
    *slash = '\0';
  }
  return BusTypeScsi;
}

// Places a text after the descriptor's fixed part when it fits, and its
// offset in the field at offsetAt; a text that does not fit gets offset 0.
void PlaceText(UCHAR* answer, DWORD room, DWORD* used, DWORD offsetAt,
               const char* text) {
  DWORD size = static_cast<DWORD>(strlen(text)) + 1;
  DWORD offset = *used;
  *used += size;
  if (offset + size > room) return;
  memcpy(answer + offset, text, size);
  memcpy(answer + offsetAt, &offset, sizeof offset);
}

// The folder a sysfs link leads to, into target (PATH_MAX bytes), with one
// readlink: the link's text joined to the folder the link is in, "." and
// ".." steps taken out by name, which holds in sysfs, where the folders
// links lead through are no links themselves. A path that is no link is its
// own target. False when there is nothing at path.
[[gnu::noinline]] bool FollowLink(const char* path, char* target) {
  // The folder the link is in, then the link's text read in after it: the
  // two joined, before the ".." steps shorten them.
  char joined[2 * PATH_MAX];
  const char* slash = strrchr(path, '/');
  const size_t folderLength = slash ? static_cast<size_t>(slash - path) : 0;
  if (folderLength >= PATH_MAX) return false;
  memcpy(joined, path, folderLength);
  joined[folderLength] = '/';
  char* text = joined + folderLength + 1;
  const ssize_t length = readlink(path, text, PATH_MAX - 1);
  if (length < 0 && errno != EINVAL) return false;
  if (length < 0) {
    snprintf(joined, sizeof joined, "%s", path);
  } else {
    text[length] = '\0';
    if (text[0] == '/' || !slash) memmove(joined, text, static_cast<size_t>(length) + 1);
  }
  // The steps one by one: a name is kept, "." dropped, ".." takes back the
  // name before it.
  size_t used = 0;
  const bool absolute = joined[0] == '/';
  char* rest = NULL;
  for (char* step = strtok_r(joined, "/", &rest); step;
       step = strtok_r(NULL, "/", &rest)) {
    if (strcmp(step, ".") == 0) continue;
    if (strcmp(step, "..") == 0) {
      while (used > 0 && target[used - 1] != '/') used--;
      if (used > 0) used--;
      continue;
    }
    const size_t stepLength = strlen(step);
    if (used + stepLength + 2 > PATH_MAX) return false;
    if (used > 0 || absolute) target[used++] = '/';
    memcpy(target + used, step, stepLength);
    used += stepLength;
  }
  if (used == 0 && absolute) target[used++] = '/';
  target[used] = '\0';
  return used > 0;
}

// What this process has learnt of one block device of the sysfs tree: each
// is looked up the first time a query names it, and every later query is
// answered from here (a disk that comes or goes meanwhile is not noticed).
struct KnownDevice {
  unsigned major, minor;
  bool present;    // sysRoot/dev/block/M:m leads to a folder
  bool hasDevice;  // the folder has a "device": a whole disk
  bool nvme;       // the folder is an NVMe namespace's
  unsigned namespaceId;  // its "nsid", 0 when none is valid
  STORAGE_BUS_TYPE bus;
  char name[DiskNameBytes];  // the folder's name: "sda", "nvme0n1p1"
  char vendor[TextBytes], product[TextBytes], revision[TextBytes];
  char type[TextBytes], removable[TextBytes], serial[TextBytes];
};

enum { KnownDeviceRoom = 16 };
// The tree's path is copied to the heap, so that the first devices share a
// page with the count: each page a process first touches is a page fault.
struct KnownDevices {
  char* sysRoot;  // the tree they are of; NULL before the first query
  int count;
  int nextReplaced;  // once the table is full, the entry that gives way
  KnownDevice devices[KnownDeviceRoom];
};
KnownDevices known;

// The namespace ID in an NVMe namespace's "nsid" text; 0 for a text that is
// no valid NSID.
unsigned NamespaceIdOfText(const char* text) {
  char* end;
  const unsigned long id = strtoul(text, &end, 10);
  return text[0] >= '1' && text[0] <= '9' && *end == '\0' && id <= 0xFFFFFFFEul
             ? static_cast<unsigned>(id)
             : 0;
}

// Everything the queries ask of block device major:minor, read from the
// tree once: its folder (what sysRoot/dev/block/M:m links to), its name and
// kind, and for a whole disk the texts and the bus of its device.
void LearnDevice(const char* sysRoot, KnownDevice* device) {
  char link[PathBytes];
  char disk[PATH_MAX];
  char parent[PATH_MAX];
  snprintf(link, sizeof link, "%s/dev/block/%u:%u", sysRoot, device->major, device->minor);
  device->present = FollowLink(link, disk);
  if (!device->present) return;
  const char* slash = strrchr(disk, '/');
  const char* name = slash ? slash + 1 : disk;
  // A name too long for any listed disk is kept as none.
  if (strlen(name) < sizeof device->name) memcpy(device->name, name, strlen(name) + 1);
  unsigned controller, namespaceNumber;
  device->nvme = IsNvmeNamespaceName(device->name, &controller, &namespaceNumber);
  // A folder too deep for its "device" to be named has none.
  device->hasDevice = snprintf(link, sizeof link, "%s/device", disk) < PathBytes &&
                      FollowLink(link, parent);
  if (device->nvme) {
    char nsid[TextBytes];
    ReadAttribute(disk, "nsid", nsid);
    device->namespaceId = NamespaceIdOfText(nsid);
  }
  if (!device->hasDevice) return;
  // An NVMe namespace's device is its controller, which tells no vendor text
  // and calls its revision firmware_rev.
  if (device->nvme) {
    snprintf(device->vendor, sizeof device->vendor, "%s", kNvmeVendor);
    ReadAttribute(parent, "serial", device->serial);
  } else {
    ReadAttribute(parent, "vendor", device->vendor);
  }
  ReadAttribute(parent, "model", device->product);
  ReadAttribute(parent, device->nvme ? "firmware_rev" : "rev", device->revision);
  // An NVMe controller tells no SCSI device type: its namespaces are disks (0).
  if (!device->nvme) ReadAttribute(parent, "type", device->type);
  // The kernel's NVMe driver never marks a namespace removable.
  if (!device->nvme) ReadAttribute(disk, "removable", device->removable);
  device->bus = device->nvme ? BusTypeNvme : BusOfDevice(parent);
}

void ForgetKnownDevices(void) {
  free(known.sysRoot);
  known.sysRoot = NULL;
  known.count = 0;
  known.nextReplaced = 0;
}

// The device major:minor of the tree at sysRoot, learnt now if this process
// has not met it yet. The devices of another tree are forgotten first.
const KnownDevice& DeviceOf(const char* sysRoot, unsigned major, unsigned minor) {
  if (!known.sysRoot || strcmp(known.sysRoot, sysRoot) != 0) {
    ForgetKnownDevices();
    known.sysRoot = strdup(sysRoot);  // without it the devices are learnt again next time
  }
  for (int i = 0; i < known.count; i++)
    if (known.devices[i].major == major && known.devices[i].minor == minor)
      return known.devices[i];
  int slot = known.count;
  if (slot < KnownDeviceRoom) {
    known.count++;
  } else {
    slot = known.nextReplaced;
    known.nextReplaced = (known.nextReplaced + 1) % KnownDeviceRoom;
  }
  KnownDevice* device = &known.devices[slot];
  memset(device, 0, sizeof *device);
  device->major = major;
  device->minor = minor;
  LearnDevice(sysRoot, device);
  return *device;
}

}  // namespace

void ForgetLinuxDisks(void) {
  ForgetKnownDevices();
  ForgetListedDisks();
  CloseKeptDisks();
}

bool BlockDeviceOf(int fd, unsigned* diskMajor, unsigned* diskMinor) {
  if (KeptDiskNumbers(fd, diskMajor, diskMinor)) return true;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISBLK(status.st_mode)) return false;
  *diskMajor = major(status.st_rdev);
  *diskMinor = minor(status.st_rdev);
  KeepDiskNumbers(fd, *diskMajor, *diskMinor);
  return true;
}

bool IsNvmeNamespaceDisk(const char* sysRoot, unsigned major, unsigned minor) {
  const KnownDevice& device = DeviceOf(sysRoot, major, minor);
  return device.present && device.nvme;
}

unsigned NvmeNamespaceIdOfDisk(const char* sysRoot, unsigned major, unsigned minor) {
  return DeviceOf(sysRoot, major, minor).namespaceId;
}

bool LinuxDeviceName(const char* sysRoot, unsigned major, unsigned minor, char* name) {
  const KnownDevice& device = DeviceOf(sysRoot, major, minor);
  if (device.present) snprintf(name, DiskNameBytes, "%s", device.name);
  return device.present;
}

BOOL DescribeLinuxDisk(const char* sysRoot, unsigned major, unsigned minor,
                       UCHAR* answer, DWORD room, DWORD* returned,
                       DWORD* error) {
  const KnownDevice& device = DeviceOf(sysRoot, major, minor);
  if (!device.present) {
    *error = ERROR_FILE_NOT_FOUND;
    return FALSE;
  }
  if (!device.hasDevice) {
    *error = ERROR_NOT_SUPPORTED;  // a partition or a disk with no SCSI device
    return FALSE;
  }
  const DWORD fixedPart = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);
  if (room < fixedPart) {
    *error = ERROR_INSUFFICIENT_BUFFER;
    return FALSE;
  }
  STORAGE_DEVICE_DESCRIPTOR descriptor;
  memset(&descriptor, 0, sizeof descriptor);
  descriptor.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
  descriptor.DeviceType = static_cast<UCHAR>(atoi(device.type));
  descriptor.RemovableMedia = device.removable[0] == '1';
  descriptor.BusType = device.bus;
  memset(answer, 0, room);
  memcpy(answer, &descriptor, fixedPart);
  DWORD used = fixedPart;
  PlaceText(answer, room, &used,
            offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset), device.vendor);
  PlaceText(answer, room, &used,
            offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset), device.product);
  PlaceText(answer, room, &used,
            offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset), device.revision);
  if (device.nvme)
    PlaceText(answer, room, &used,
              offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset), device.serial);
  // Size tells the whole descriptor's length, even when less of it fitted.
  memcpy(answer + offsetof(STORAGE_DEVICE_DESCRIPTOR, Size), &used, sizeof used);
  *returned = used < room ? used : room;
  return TRUE;
}

BOOL StorageQueryControl(int fd, LPVOID inBuffer, DWORD inLength,
                         LPVOID outBuffer, DWORD outLength,
                         LPDWORD bytesReturned) {
  STORAGE_PROPERTY_QUERY query;
  if (!inBuffer || inLength < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters) ||
      !outBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memset(&query, 0, sizeof query);
  memcpy(&query, inBuffer, inLength < sizeof query ? inLength : sizeof query);
  if (query.PropertyId == StorageAdapterProtocolSpecificProperty ||
      query.PropertyId == StorageDeviceProtocolSpecificProperty)
    return NvmeQueryControl(fd, inBuffer, inLength, outBuffer, outLength,
                            bytesReturned);
  if (query.PropertyId != StorageDeviceProperty ||
      query.QueryType != PropertyStandardQuery) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  unsigned diskMajor, diskMinor;
  if (!BlockDeviceOf(fd, &diskMajor, &diskMinor)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  if (!DescribeLinuxDisk("/sys", diskMajor, diskMinor,
                         static_cast<UCHAR*>(outBuffer), outLength,
                         bytesReturned, &error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
