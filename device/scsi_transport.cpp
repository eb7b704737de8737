// SCSI commands through IOCTL_SCSI_PASS_THROUGH: the one request every SCSI
// command goes out in, the ATA PASS-THROUGH CDBs of the SAT transport and
// the SCSI disk's own reads alike. One open per command.
#include <string.h>

#include "device/request_layouts.h"
#include "device/transports.h"

static_assert(sizeof(ScsiOutcome::sense) >= SenseAreaBytes,
              "the outcome holds the whole sense area");

BOOL SendScsiRequest(HANDLE handle, ScsiPassThroughRequest* request,
                     const unsigned char* cdb, unsigned cdbLength, unsigned long length) {
  memset(request, 0, sizeof *request);
  const DWORD senseAt = offsetof(ScsiPassThroughRequest, sense);
  const DWORD dataAt = offsetof(ScsiPassThroughRequest, data);
  SCSI_PASS_THROUGH& header = request->header;
  header.Length = sizeof(SCSI_PASS_THROUGH);
  header.CdbLength = static_cast<UCHAR>(cdbLength);
  header.SenseInfoLength = SenseBytesAsked;
  header.DataIn = length > 0 ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_UNSPECIFIED;
  header.DataTransferLength = length;
  header.TimeOutValue = CommandTimeoutSeconds;
  header.DataBufferOffset = dataAt;
  header.SenseInfoOffset = senseAt;
  memcpy(header.Cdb, cdb, cdbLength);
  DWORD returned = 0;
  return DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH, request,
                         sizeof(SCSI_PASS_THROUGH), request, dataAt + length,
                         &returned, NULL);
}

unsigned SenseFilled(const ScsiPassThroughRequest& request) {
  unsigned filled = request.header.SenseInfoLength;
  return filled > SenseAreaBytes ? unsigned{SenseAreaBytes} : filled;
}

int ScsiCommandIn(int drive, const ScsiCommand* command, unsigned char* buffer,
                  unsigned long length, ScsiOutcome* outcome) {
  memset(outcome, 0, sizeof *outcome);
  const bool dataIn = command->transfer == ScsiTransferIn;
  if ((dataIn ? length == 0 || length > MaxTransferBytes : length != 0) ||
      command->cdbLength < 6 || command->cdbLength > sizeof command->cdb) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  HANDLE handle = OpenPhysicalDrive(drive);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  ScsiPassThroughRequest request;
  BOOL ok = SendScsiRequest(handle, &request, command->cdb, command->cdbLength, length);
  CloseDrive(handle);
  if (ok) {
    outcome->status = request.header.ScsiStatus;
    outcome->senseLength = SenseFilled(request);
    memcpy(outcome->sense, request.sense, outcome->senseLength);
    const unsigned long moved = request.header.DataTransferLength;
    outcome->transferred = moved < length ? moved : length;
  }
  if (length > 0) {
    memset(buffer, 0, length);
    if (ok) memcpy(buffer, request.data, outcome->transferred);
  }
  return ok;
}
