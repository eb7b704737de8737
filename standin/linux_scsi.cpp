// IOCTL_SCSI_PASS_THROUGH over SG_IO.
#include <string.h>

#include "standin/linux_storage.h"
#include "standin/standin_parts.h"

BOOL ScsiPassThroughControl(int fd, LPVOID inBuffer, DWORD inLength,
                            LPVOID outBuffer, DWORD outLength,
                            LPDWORD bytesReturned) {
  if (!TakeRequest(inBuffer, inLength, outBuffer, outLength,
                   sizeof(SCSI_PASS_THROUGH)))
    return FALSE;
  UCHAR* request = static_cast<UCHAR*>(outBuffer);
  SCSI_PASS_THROUGH header;
  memcpy(&header, request, sizeof header);
  const DWORD length = header.DataTransferLength;
  const bool hasData = length > 0 && header.DataIn != SCSI_IOCTL_DATA_UNSPECIFIED;
  if (header.Length != sizeof(SCSI_PASS_THROUGH) || header.CdbLength == 0 ||
      header.CdbLength > sizeof header.Cdb || header.DataIn > 2 ||
      header.SenseInfoOffset > outLength ||
      header.SenseInfoLength > outLength - header.SenseInfoOffset ||
      (hasData && (header.DataBufferOffset > outLength ||
                   length > outLength - header.DataBufferOffset))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UCHAR sense[SenseBufferBytes] = {0};
  ScsiExchange exchange;
  memset(&exchange, 0, sizeof exchange);
  exchange.cdb = header.Cdb;
  exchange.cdbLength = header.CdbLength;
  exchange.direction = !hasData ? ScsiNoData
                       : header.DataIn == SCSI_IOCTL_DATA_IN ? ScsiDataIn
                                                             : ScsiDataOut;
  exchange.data = hasData ? request + header.DataBufferOffset : NULL;
  exchange.dataLength = hasData ? length : 0;
  exchange.sense = sense;
  exchange.senseRoom = header.SenseInfoLength < sizeof sense
                           ? header.SenseInfoLength
                           : sizeof sense;
  exchange.timeoutMs = header.TimeOutValue * 1000u;
  int failure = SendScsiExchange(fd, &exchange);
  DWORD error = ERROR_SUCCESS;
  if (failure != 0) error = WindowsErrorFromErrno(failure);
  if (failure != 0 || !ExchangeCarriedOut(exchange, &error)) {
    SetLastError(error);
    return FALSE;
  }
  // As Windows fills them back: the SCSI status, the sense bytes and their
  // count, and the count of data bytes that moved.
  header.ScsiStatus = exchange.scsiStatus;
  header.SenseInfoLength = static_cast<UCHAR>(exchange.senseLength);
  if (exchange.senseLength > 0)
    memcpy(request + header.SenseInfoOffset, sense, exchange.senseLength);
  header.DataTransferLength = hasData ? exchange.transferred : 0;
  memcpy(request, &header, sizeof header);
  DWORD end = sizeof(SCSI_PASS_THROUGH);
  if (exchange.senseLength > 0 &&
      header.SenseInfoOffset + exchange.senseLength > end)
    end = header.SenseInfoOffset + exchange.senseLength;
  if (hasData && header.DataBufferOffset + exchange.transferred > end)
    end = static_cast<DWORD>(header.DataBufferOffset) + exchange.transferred;
  *bytesReturned = end;
  return TRUE;
}
