// IOCTL_STORAGE_QUERY_PROPERTY from sysfs: what the kernel knows of a disk
// (its SCSI vendor, product and revision texts, or an NVMe controller's
// model, firmware and serial, and the bus it hangs on) laid out as the
// STORAGE_DEVICE_DESCRIPTOR the Windows storage stack returns. The
// protocol-specific properties of NVMe disks go to linux_nvme.cpp.
#include <dirent.h>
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

enum { TextBytes = 256, PathBytes = 3 * PATH_MAX };

// The vendor text of an NVMe disk's descriptor, padded as an INQUIRY vendor
// is, so the drive list shows "NVMe    " before the model as Windows does.
const char kNvmeVendor[] = "NVMe    ";

// A sysfs attribute's text without its closing line feed; the padding of
// SCSI INQUIRY texts is kept, as Windows keeps it. Empty when absent.
void ReadAttribute(const char* folder, const char* name, char* text) {
  char path[PathBytes];
  text[0] = '\0';
  if (snprintf(path, sizeof path, "%s/%s", folder, name) >= PathBytes) return;
  FILE* file = fopen(path, "r");
  if (!file) return;
  size_t length = fread(text, 1, TextBytes - 1, file);
  fclose(file);
  text[length] = '\0';
  text[strcspn(text, "\n")] = '\0';
}

bool FileIn(const char* folder, const char* name) {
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
bool AtaPortIsSerial(const char* portFolder) {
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
// it: any USB interface or USB device above it makes it a USB disk.
STORAGE_BUS_TYPE BusOfDevice(const char* devicePath) {
  char walk[PATH_MAX];
  snprintf(walk, sizeof walk, "%s", devicePath);
  STORAGE_BUS_TYPE bus = BusTypeScsi;
  for (char* slash = strrchr(walk, '/'); slash && slash != walk;
       slash = strrchr(walk, '/')) {
    const char* component = slash + 1;
    if (IsUsbInterface(component) || FileIn(walk, "idVendor")) return BusTypeUsb;
    if (bus == BusTypeScsi && IsAtaPort(component))
      bus = AtaPortIsSerial(walk) ? BusTypeSata : BusTypeAta;
    *slash = '\0';
  }
  return bus;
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

// The disk's own folder in the sysfs tree (what /sys/dev/block/M:m links to)
// into disk (PATH_MAX bytes); false when the device is not there.
bool DiskFolder(const char* sysRoot, unsigned major, unsigned minor, char* disk) {
  char link[PathBytes];
  snprintf(link, sizeof link, "%s/dev/block/%u:%u", sysRoot, major, minor);
  return realpath(link, disk) != NULL;
}

bool DiskFolderIsNvmeNamespace(const char* disk) {
  const char* slash = strrchr(disk, '/');
  unsigned controller, namespaceNumber;
  return slash && IsNvmeNamespaceName(slash + 1, &controller, &namespaceNumber);
}

}  // namespace

bool BlockDeviceOf(int fd, unsigned* diskMajor, unsigned* diskMinor) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISBLK(status.st_mode)) return false;
  *diskMajor = major(status.st_rdev);
  *diskMinor = minor(status.st_rdev);
  return true;
}

bool IsNvmeNamespaceDisk(const char* sysRoot, unsigned major, unsigned minor) {
  char disk[PATH_MAX];
  return DiskFolder(sysRoot, major, minor, disk) && DiskFolderIsNvmeNamespace(disk);
}

unsigned NvmeNamespaceIdOfDisk(const char* sysRoot, unsigned major, unsigned minor) {
  char disk[PATH_MAX];
  if (!DiskFolder(sysRoot, major, minor, disk) || !DiskFolderIsNvmeNamespace(disk))
    return 0;
  char text[TextBytes];
  ReadAttribute(disk, "nsid", text);
  char* end;
  const unsigned long id = strtoul(text, &end, 10);
  return text[0] >= '1' && text[0] <= '9' && *end == '\0' && id <= 0xFFFFFFFEul
             ? static_cast<unsigned>(id)
             : 0;
}

BOOL DescribeLinuxDisk(const char* sysRoot, unsigned major, unsigned minor,
                       UCHAR* answer, DWORD room, DWORD* returned,
                       DWORD* error) {
  char link[PathBytes];
  char disk[PATH_MAX];
  char device[PATH_MAX];
  if (!DiskFolder(sysRoot, major, minor, disk)) {
    *error = ERROR_FILE_NOT_FOUND;
    return FALSE;
  }
  snprintf(link, sizeof link, "%s/device", disk);
  if (!realpath(link, device)) {
    *error = ERROR_NOT_SUPPORTED;  // a partition or a disk with no SCSI device
    return FALSE;
  }
  const DWORD fixedPart = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);
  if (room < fixedPart) {
    *error = ERROR_INSUFFICIENT_BUFFER;
    return FALSE;
  }
  // An NVMe namespace's device is its controller, which tells no vendor text
  // and calls its revision firmware_rev.
  const bool nvme = DiskFolderIsNvmeNamespace(disk);
  char vendor[TextBytes], product[TextBytes], revision[TextBytes];
  char type[TextBytes], removable[TextBytes], serial[TextBytes];
  serial[0] = '\0';
  if (nvme) {
    snprintf(vendor, sizeof vendor, "%s", kNvmeVendor);
    ReadAttribute(device, "serial", serial);
  } else {
    ReadAttribute(device, "vendor", vendor);
  }
  ReadAttribute(device, "model", product);
  ReadAttribute(device, nvme ? "firmware_rev" : "rev", revision);
  ReadAttribute(device, "type", type);
  ReadAttribute(disk, "removable", removable);

  STORAGE_DEVICE_DESCRIPTOR descriptor;
  memset(&descriptor, 0, sizeof descriptor);
  descriptor.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
  descriptor.DeviceType = static_cast<UCHAR>(atoi(type));
  descriptor.RemovableMedia = removable[0] == '1';
  descriptor.BusType = nvme ? BusTypeNvme : BusOfDevice(device);
  memset(answer, 0, room);
  memcpy(answer, &descriptor, fixedPart);
  DWORD used = fixedPart;
  PlaceText(answer, room, &used,
            offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset), vendor);
  PlaceText(answer, room, &used,
            offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset), product);
  PlaceText(answer, room, &used,
            offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset), revision);
  if (nvme)
    PlaceText(answer, room, &used,
              offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset), serial);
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
