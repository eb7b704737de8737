// NVMe blocks through IOCTL_STORAGE_QUERY_PROPERTY's protocol-specific
// queries, which Windows has from version 10 on: one open, one query, one
// close per block. Request and answer share one buffer; the answer is led by
// a STORAGE_PROTOCOL_DATA_DESCRIPTOR that says where in it the block lies.
#include <stdint.h>
#include <string.h>

#include "common/little_endian.h"
#include "device/request_layouts.h"
#include "device/transports.h"

namespace {

enum { FirstQueryingMajorVersion = 10 };

const DWORD kRecordBytes = sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA);
const DWORD kDescriptorBytes = sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR);

// Identify Controller is a property of the adapter (the controller); the
// namespace's Identify and the log pages are properties of the disk.
STORAGE_PROPERTY_ID PropertyFor(const NvmeQuery* query) {
  bool ofController =
      query->dataType == NvmeIdentifyData && query->value == NvmeCnsController;
  return ofController ? StorageAdapterProtocolSpecificProperty
                      : StorageDeviceProtocolSpecificProperty;
}

void FillQuery(NvmeQueryRequest* request, const NvmeQuery* query,
               unsigned long length) {
  memset(request, 0, sizeof *request);
  request->PropertyId = PropertyFor(query);
  request->QueryType = PropertyStandardQuery;
  STORAGE_PROTOCOL_SPECIFIC_DATA& record = request->ProtocolSpecific;
  record.ProtocolType = ProtocolTypeNvme;
  record.DataType = query->dataType;
  record.ProtocolDataRequestValue = query->value;
  record.ProtocolDataRequestSubValue = query->subValue;
  record.ProtocolDataOffset = kRecordBytes;
  record.ProtocolDataLength = length;
}

// Where the answer's block starts and how long it is; false when the answer
// is not data: a descriptor of another version or size, or a block said to
// start inside the record or to reach past the bytes returned or the buffer.
bool LocateBlock(const UCHAR* answer, DWORD returned, DWORD room, size_t* at,
                 size_t* length) {
  if (Le32At(answer, NvmeAnswerVersionAt) != kDescriptorBytes ||
      Le32At(answer, NvmeAnswerSizeAt) != kDescriptorBytes)
    return false;
  uint64_t offset = Le32At(answer, NvmeDataOffsetAt);
  uint64_t bytes = Le32At(answer, NvmeDataLengthAt);
  uint64_t end = NvmeRecordAt + offset + bytes;
  if (offset < kRecordBytes || end > returned || end > room) return false;
  *at = static_cast<size_t>(NvmeRecordAt + offset);
  *length = static_cast<size_t>(bytes);
  return true;
}

BOOL SendQuery(HANDLE drive, const NvmeQuery* query, unsigned char* buffer,
               unsigned long length) {
  NvmeQueryRequest request;
  FillQuery(&request, query, length);
  const DWORD size = offsetof(NvmeQueryRequest, data) + length;
  DWORD returned = 0;
  if (!DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &request, size,
                       &request, size, &returned, NULL))
    return FALSE;
  size_t at, bytes;
  if (!LocateBlock(reinterpret_cast<const UCHAR*>(&request), returned, size,
                   &at, &bytes)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  memset(buffer, 0, length);
  memcpy(buffer, reinterpret_cast<const UCHAR*>(&request) + at,
         bytes < length ? bytes : length);
  return TRUE;
}

}  // namespace

int NvmeSelfTest(int drive, unsigned code, unsigned* status) {
  *status = 0;
  return SystemNvmeSelfTest(drive, code, status) ? 1 : 0;
}

int NvmeDataIn(int drive, const NvmeQuery* query, unsigned char* buffer,
               unsigned long length) {
  if (VersionRecord.dwMajorVersion < FirstQueryingMajorVersion) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  if (length == 0 || length > NvmeIdentifyBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  HANDLE handle = OpenPhysicalDrive(drive);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BOOL ok = SendQuery(handle, query, buffer, length);
  CloseDrive(handle);
  return ok;
}
