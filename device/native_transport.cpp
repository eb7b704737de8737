// ATA commands through the system's native pass-through: IOCTL_ATA_PASS_THROUGH
// with ATA_PASS_THROUGH_EX where the system has it, else the older
// IOCTL_IDE_PASS_THROUGH. One open, one request, one close per command.
#include <string.h>

#include "device/ata_protocol.h"
#include "device/request_layouts.h"
#include "device/transports.h"

namespace {

// Byte a data-in request starts its data area with: a driver that reports
// success without transferring data leaves it standing.
const UCHAR kNoDataSentinel = 0xCF;

// True when the data area still holds the sentinel followed only by zeros:
// the driver reported success but no byte of the drive's data arrived.
bool NoDataArrived(const UCHAR* data, unsigned long length) {
  if (data[0] != kNoDataSentinel) return false;
  for (unsigned long i = 1; i < length; i++)
    if (data[i] != 0) return false;
  return true;
}

// True when a data-in request came back with fewer bytes than it holds: the
// driver reported success, but not all of the drive's data arrived. Real
// drivers return the whole request.
bool AnswerCutShort(DWORD returned, DWORD size, unsigned long length) {
  return length > 0 && returned < size;
}

// A request that reported success without the drive's data fails as a
// device error.
BOOL NoDataFailure(void) {
  SetLastError(ERROR_IO_DEVICE);
  return FALSE;
}

// The registers a request hands back in its task file: the status whenever
// the request was sent (a failed one still holds the command byte there), LBA
// mid and high only when it was carried out.
void TakeTaskFile(const UCHAR* taskFile, BOOL ok, AtaResult* result) {
  result->status = taskFile[TfStatus];
  if (ok) ResultFromTaskFile(taskFile, result);
}

BOOL SendAtaPassThrough(HANDLE drive, const AtaRegisters* regs,
                        unsigned char* buffer, unsigned long length,
                        AtaResult* result) {
  if (length > MaxTransferBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  AtaPassThroughRequest request;
  memset(&request, 0, sizeof request);
  const DWORD dataAt = offsetof(AtaPassThroughRequest, data);
  ATA_PASS_THROUGH_EX& header = request.header;
  header.Length = sizeof(ATA_PASS_THROUGH_EX);
  header.AtaFlags = length > 0 ? ATA_FLAGS_DATA_IN : 0;
  header.DataTransferLength = length;
  header.TimeOutValue = CommandTimeoutSeconds;
  header.DataBufferOffset = dataAt;
  FillTaskFile(header.CurrentTaskFile, regs);
  if (length > 0) request.data[0] = kNoDataSentinel;

  DWORD size = dataAt + length;
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(drive, IOCTL_ATA_PASS_THROUGH, &request, size,
                            &request, size, &returned, NULL);
  if (ok && (AnswerCutShort(returned, size, length) ||
             (length > 0 && NoDataArrived(request.data, length))))
    ok = NoDataFailure();
  TakeTaskFile(header.CurrentTaskFile, ok, result);
  if (ok && length > 0 && buffer) memcpy(buffer, request.data, length);
  return ok;
}

BOOL SendIdePassThrough(HANDLE drive, const AtaRegisters* regs,
                        unsigned char* buffer, unsigned long length,
                        AtaResult* result) {
  // Systems before Windows 2000 have neither request.
  if (VersionRecord.dwMajorVersion <= 4) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (length > MaxTransferBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = offsetof(IdePassThroughRequest, DataBuffer) + length;
  IdePassThroughRequest* request = static_cast<IdePassThroughRequest*>(
      VirtualAlloc(NULL, size, MEM_COMMIT, PAGE_READWRITE));
  if (!request) return FALSE;
  UCHAR taskFile[sizeof(IDEREGS)];
  FillTaskFile(taskFile, regs);
  memcpy(&request->IdeReg, taskFile, sizeof taskFile);
  request->DataBufferSize = length;

  DWORD returned = 0;
  BOOL ok = DeviceIoControl(drive, IOCTL_IDE_PASS_THROUGH, request, size,
                            request, size, &returned, NULL);
  if (ok && AnswerCutShort(returned, size, length)) ok = NoDataFailure();
  memcpy(taskFile, &request->IdeReg, sizeof taskFile);
  TakeTaskFile(taskFile, ok, result);
  if (ok && length > 0 && buffer) memcpy(buffer, request->DataBuffer, length);
  DWORD error = GetLastError();
  VirtualFree(request, 0, MEM_RELEASE);
  SetLastError(error);
  return ok;
}

}  // namespace

int NativeCommandIn(int drive, const AtaRegisters* regs, unsigned char* buffer,
                    unsigned long length, AtaResult* result) {
  HANDLE handle = OpenPhysicalDrive(drive);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BOOL ok = UseAtaPassThrough
                ? SendAtaPassThrough(handle, regs, buffer, length, result)
                : SendIdePassThrough(handle, regs, buffer, length, result);
  CloseDrive(handle);
  return ok;
}
