// What the storage stack (not the drive) says of each physical drive: its
// bus type, its vendor and product texts for the drive list, and which
// drives there are at all.
#include <stdio.h>
#include <string.h>

#include "common/little_endian.h"
#include "common/output.h"
#include "device/request_layouts.h"
#include "device/transports.h"

namespace {

enum { HighestListedDrive = 98 };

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

}  // namespace

void QueryBusType(int drive) {
  UCHAR answer[DescriptorAnswerBytes];
  HANDLE handle = OpenPhysicalDrive(drive);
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
      Print("%2u: %.*s%.*s\n", static_cast<unsigned>(drive), vendorLength,
            vendor, productLength, product);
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
