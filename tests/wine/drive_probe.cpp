// Asks the storage stack the program runs on, with its own calls, what the
// drive-mode checks need to know in advance: which drives 0 to 98 answer the
// device query, the bus type of drive 0, and how drive 0 answers one native
// IDENTIFY DEVICE request. One line per fact:
//
//   listed N            drive N opens and answers the device query
//   present N           the system has a device named PhysicalDriveN
//   bus B               bus type of drive 0 (when it answers)
//   open-error E        drive 0 does not open: last-error code E
//   ata-error E         IOCTL_ATA_PASS_THROUGH on drive 0 fails with E
//   ata-ok S            it succeeds, returning ATA status S
//
// Codes and status in hexadecimal, as the program prints them.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "device/platform.h"

namespace {

HANDLE OpenDrive(int drive) {
  char path[32];
  snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", drive);
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                     0, NULL);
}

bool QueryDevice(HANDLE drive, STORAGE_DEVICE_DESCRIPTOR* answer, DWORD room) {
  STORAGE_PROPERTY_QUERY query;
  memset(&query, 0, sizeof query);
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  memset(answer, 0, room);
  DWORD returned = 0;
  return DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query,
                         sizeof query, answer, room, &returned, NULL) != 0;
}

union DescriptorAnswer {
  STORAGE_DEVICE_DESCRIPTOR descriptor;
  UCHAR bytes[4096];
};

struct IdentifyRequest {
  ATA_PASS_THROUGH_EX header;
  UCHAR data[512];
};

void ProbeIdentify(HANDLE drive) {
  static IdentifyRequest request;
  memset(&request, 0, sizeof request);
  request.header.Length = sizeof request.header;
  request.header.AtaFlags = ATA_FLAGS_DATA_IN;
  request.header.DataTransferLength = sizeof request.data;
  request.header.TimeOutValue = 2;
  request.header.DataBufferOffset = offsetof(IdentifyRequest, data);
  request.header.CurrentTaskFile[1] = 1;     // one sector
  request.header.CurrentTaskFile[6] = 0xEC;  // IDENTIFY DEVICE
  DWORD returned = 0;
  if (DeviceIoControl(drive, IOCTL_ATA_PASS_THROUGH, &request, sizeof request,
                      &request, sizeof request, &returned, NULL))
    printf("ata-ok %x\n", request.header.CurrentTaskFile[6]);
  else
    printf("ata-error %lx\n", GetLastError());
}

// An INQUIRY in the SCSI pass-through request, as a SCSI disk's run sends
// its commands.
struct InquiryRequest {
  SCSI_PASS_THROUGH header;
  ULONG filler;
  UCHAR sense[32];
  UCHAR data[96];
};

void ProbeInquiry(HANDLE drive) {
  static InquiryRequest request;
  memset(&request, 0, sizeof request);
  request.header.Length = sizeof request.header;
  request.header.CdbLength = 6;
  request.header.SenseInfoLength = 24;
  request.header.DataIn = SCSI_IOCTL_DATA_IN;
  request.header.DataTransferLength = sizeof request.data;
  request.header.TimeOutValue = 2;
  request.header.DataBufferOffset = offsetof(InquiryRequest, data);
  request.header.SenseInfoOffset = offsetof(InquiryRequest, sense);
  request.header.Cdb[0] = 0x12;  // INQUIRY
  request.header.Cdb[4] = sizeof request.data;
  DWORD returned = 0;
  if (DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH, &request, sizeof request.header,
                      &request, sizeof request, &returned, NULL))
    printf("scsi-ok %x\n", request.header.ScsiStatus);
  else
    printf("scsi-error %lx\n", GetLastError());
}

}  // namespace

int main() {
  static DescriptorAnswer answer;
  for (int n = 0; n <= 98; n++) {
    HANDLE drive = OpenDrive(n);
    if (drive == INVALID_HANDLE_VALUE) continue;
    if (QueryDevice(drive, &answer.descriptor, sizeof answer)) {
      printf("listed %d\n", n);
      if (n == 0) printf("bus %x\n", answer.descriptor.BusType & 0xFF);
    }
    CloseHandle(drive);
  }
  for (int n = 0; n <= 98; n++) {
    char name[32], target[256];
    snprintf(name, sizeof name, "PhysicalDrive%d", n);
    if (QueryDosDeviceA(name, target, sizeof target) != 0) printf("present %d\n", n);
  }
  HANDLE drive = OpenDrive(0);
  if (drive == INVALID_HANDLE_VALUE) {
    printf("open-error %lx\n", GetLastError());
    return 0;
  }
  ProbeIdentify(drive);
  ProbeInquiry(drive);
  CloseHandle(drive);
  return 0;
}
