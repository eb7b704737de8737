// What the storage stack (not the drive) says of each physical drive: its
// bus type, its vendor and product texts for the drive list, and which
// drives there are at all; and what the system calls each drive.
#include <stdio.h>
#include <string.h>

#include "common/little_endian.h"
#include "common/output.h"
#include "device/ata_protocol.h"
#include "device/request_layouts.h"
#include "device/scsi_cdb.h"
#include "device/transports.h"

namespace {

enum { HighestListedDrive = 98, ListedNameBytes = DeviceNameBytes + 40 };

const char* const kSizeUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
enum { LargestPowerOfTen = 19 };  // 10^19 is the last power within 64 bits

// A disk's size in three significant figures of decimal units, rounded half
// up, as disks are sold: "1.07 GB", "537 MB", "18.4 EB"; under 1 kB in
// bytes.
void SizeText(uint64_t bytes, char* text, size_t room) {
  uint64_t step = 1, rounded = bytes;
  int power = 0;
  // The smallest step, a power of ten, that leaves fewer than 1,000 steps.
  while (rounded >= 1000 && power < LargestPowerOfTen) {
    step *= 10;
    power++;
    rounded = bytes / step + (bytes % step >= step - step / 2 ? 1 : 0);
  }
  const int unit = (power + 2) / 3;
  const int decimals = (3 - power % 3) % 3;
  unsigned long long whole = rounded, fraction = 0;
  if (decimals == 1) whole = rounded / 10, fraction = rounded % 10;
  if (decimals == 2) whole = rounded / 100, fraction = rounded % 100;
  if (decimals == 0)
    snprintf(text, room, "%llu %s", whole, kSizeUnits[unit]);
  else
    snprintf(text, room, "%llu.%0*llu %s", whole, decimals, fraction, kSizeUnits[unit]);
}

// The start of a drive's line where the system names its disks: the name
// and size in columns; empty where it does not (Windows).
void ListedSystemName(int drive, char* text) {
  char name[DeviceNameBytes], size[32];
  uint64_t bytes = 0;
  text[0] = '\0';
  if (!SystemDiskName(drive, name, sizeof name, &bytes)) return;
  SizeText(bytes, size, sizeof size);
  snprintf(text, ListedNameBytes, "%-12s %7s  ", name, size);
}

// The standard device descriptor of an open drive into answer (its whole
// 4,096 bytes zeroed first); returns the bytes that came back, or 0 when the
// stack did not answer.
DWORD QueryDeviceDescriptor(HANDLE drive, UCHAR* answer) {
  STORAGE_PROPERTY_QUERY query;
  memset(&query, 0, sizeof query);
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  memset(answer, 0, DescriptorAnswerBytes);
  DWORD returned = 0;
  if (!DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query,
                       sizeof query, answer, DescriptorAnswerBytes, &returned,
                       NULL))
    return 0;
  // A stack that claims more than the buffer holds is held to the buffer; one
  // that says nothing of the length is taken to have filled it.
  const DWORD room = DescriptorAnswerBytes;
  return returned == 0 || returned > room ? room : returned;
}

// A zero-terminated text of the answer: empty when the offset is 0 or lies
// outside what came back, cut at the end of what came back.
int DescriptorText(const UCHAR* answer, DWORD returned, DWORD offsetAt,
                   const char** text) {
  *text = "";
  if (returned < offsetAt + 4) return 0;
  DWORD offset = Le32At(answer, offsetAt);
  if (offset == 0 || offset >= returned) return 0;
  *text = reinterpret_cast<const char*>(answer + offset);
  return static_cast<int>(strnlen(*text, returned - offset));
}

// The storage stack's vendor text is "ATA", the padding after it aside:
// what the INQUIRY vendor of an ATA disk behind a translation layer reads.
bool StackVendorIsAta(int drive) {
  UCHAR answer[DescriptorAnswerBytes];
  HANDLE handle = OpenDriveForQuery(drive);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD returned = QueryDeviceDescriptor(handle, answer);
  CloseDrive(handle);
  const char* vendor;
  int length = DescriptorText(answer, returned, DescriptorVendorIdOffsetAt, &vendor);
  while (length > 0 && vendor[length - 1] == ' ') length--;
  return length == 3 && memcmp(vendor, "ATA", 3) == 0;
}

// The disk lists the ATA Information vital product data page (89h) among its
// supported pages (byte 3 their count, the page codes from byte 4).
bool ListsAtaInformationPage(int drive) {
  enum { PagesBytes = 252, PageListAt = 4, PageCountAt = 3 };
  const ScsiCommand inquiry = InquiryCdb(true, VpdSupportedPages, PagesBytes);
  unsigned char pages[PagesBytes];
  ScsiOutcome outcome;
  if (!ScsiCommandIn(drive, &inquiry, pages, sizeof pages, &outcome) ||
      outcome.status != ScsiStatusGood)
    return false;
  const unsigned end = PageListAt + pages[PageCountAt];
  for (unsigned at = PageListAt; at < end && at < outcome.transferred; at++)
    if (pages[at] == VpdAtaInformation) return true;
  return false;
}

// IDENTIFY DEVICE over TranslatedAtaTransport went through without ERR.
bool AnswersAtaIdentify(int drive) {
  const TransportKind kept = Transport;
  Transport = TranslatedAtaTransport;
  const AtaRegisters identify = {0, 1, 0, 0, 0, 0, AtaIdentifyDevice};
  unsigned char block[512];
  AtaResult result;
  const bool answered = AtaCommandIn(drive, &identify, block, sizeof block, &result) &&
                        !(result.status & AtaStatusErr);
  Transport = kept;
  return answered;
}

}  // namespace

bool IsTranslatedAtaDisk(int drive) {
  if (StackVendorIsAta(drive)) return true;
  return ListsAtaInformationPage(drive) && AnswersAtaIdentify(drive);
}

void QueryBusType(int drive) {
  UCHAR answer[DescriptorAnswerBytes];
  HANDLE handle = OpenDriveForQuery(drive);
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD returned = QueryDeviceDescriptor(handle, answer);
  if (returned > 0) DriveBusType = answer[DescriptorBusTypeAt];
  CloseDrive(handle);
}

int ListDrives(int* numbers) {
  UCHAR answer[DescriptorAnswerBytes];
  int listed = 0;
  for (int drive = 0; drive <= HighestListedDrive; drive++) {
    HANDLE handle = OpenPhysicalDrive(drive);
    if (handle == INVALID_HANDLE_VALUE) continue;
    DWORD returned = QueryDeviceDescriptor(handle, answer);
    if (returned > 0) {
      const char* vendor;
      const char* product;
      int vendorLength =
          DescriptorText(answer, returned, DescriptorVendorIdOffsetAt, &vendor);
      int productLength = DescriptorText(answer, returned,
                                         DescriptorProductIdOffsetAt, &product);
      char systemName[ListedNameBytes];
      ListedSystemName(drive, systemName);
      Print("%2u: %s%.*s%.*s\n", static_cast<unsigned>(drive), systemName,
            vendorLength, vendor, productLength, product);
      if (numbers) numbers[listed] = drive;
      listed++;
    }
    CloseDrive(handle);
  }
  return listed;
}

int PresentDrives(int* numbers) {
  int count = 0;
  for (int drive = 0; drive <= HighestListedDrive; drive++) {
    char name[32], target[256];
    snprintf(name, sizeof name, "PhysicalDrive%d", drive);
    if (QueryDosDeviceA(name, target, sizeof target) != 0) numbers[count++] = drive;
  }
  return count;
}

void DriveDeviceName(int drive, char* name) {
  uint64_t bytes = 0;
  if (!SystemDiskName(drive & 0xFF, name, DeviceNameBytes, &bytes))
    snprintf(name, DeviceNameBytes, "\\\\.\\PhysicalDrive%d", drive & 0xFF);
}
