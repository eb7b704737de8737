// IOCTL_ATA_PASS_THROUGH and IOCTL_IDE_PASS_THROUGH over SG_IO: the task
// file goes out as a SCSI ATA PASS-THROUGH (16) command, which the kernel's
// libata carries to the drive, and the drive's registers come back in the
// request's task file as the Windows ATA port driver returns them (for
// SMART RETURN STATUS, asked back with CK_COND).
#include <string.h>

#include "device/ata_protocol.h"
#include "device/sat_cdb.h"
#include "device/sense_data.h"
#include "standin/linux_storage.h"
#include "standin/standin_parts.h"

namespace {

enum {
  // ATA_FLAGS_DATA_OUT, ATA_FLAGS_48BIT_COMMAND, ATA_FLAGS_USE_DMA: not carried.
  AtaFlagsRejected = 0x04 | 0x08 | 0x10
};

// Sends one 28-bit ATA command and leaves the drive's registers in taskFile
// (error in the features place, status in the command place). TRUE when the
// drive answered, even with ERR set, as the Windows ATA port reports it.
// timeoutSeconds is the request's own, 0 where it carries none.
BOOL SendTaskFile(int fd, UCHAR* taskFile, UCHAR* data, unsigned length,
                  unsigned timeoutSeconds, DWORD* error) {
  UCHAR cdb[Cdb16Bytes];
  CdbOfTaskFile(taskFile, length, cdb);
  UCHAR sense[SenseBufferBytes] = {0};
  ScsiExchange exchange;
  memset(&exchange, 0, sizeof exchange);
  exchange.cdb = cdb;
  exchange.cdbLength = sizeof cdb;
  exchange.direction = length > 0 ? ScsiDataIn : ScsiNoData;
  exchange.data = data;
  exchange.dataLength = length;
  exchange.sense = sense;
  exchange.senseRoom = sizeof sense;
  exchange.timeoutMs = timeoutSeconds * 1000u;
  int failure = SendScsiExchange(fd, &exchange);
  if (failure != 0) {
    *error = WindowsErrorFromErrno(failure);
    return FALSE;
  }
  return TaskFileFromExchange(exchange, taskFile, error);
}

}  // namespace

// SMART RETURN STATUS answers in LBA mid and high, which a GOOD SCSI status
// does not carry: it alone goes with CK_COND, and its registers come back in
// the sense data.
void CdbOfTaskFile(const UCHAR* taskFile, unsigned length, UCHAR cdb[16]) {
  FillAtaPassThrough16(cdb, taskFile, length > 0);
  if (length == 0 && taskFile[TfCommand] == AtaSmart &&
      taskFile[TfFeatures] == SmartReturnStatus)
    AskRegistersBack(cdb);
}

bool TakeRequest(LPVOID inBuffer, DWORD inLength, LPVOID outBuffer,
                 DWORD outLength, DWORD headerBytes) {
  if (!inBuffer || !outBuffer || inLength < headerBytes ||
      outLength < headerBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (inBuffer != outBuffer)
    memmove(outBuffer, inBuffer, inLength < outLength ? inLength : outLength);
  return true;
}

BOOL TaskFileFromExchange(const ScsiExchange& exchange, UCHAR taskFile[7],
                          DWORD* error) {
  if (!ExchangeCarriedOut(exchange, error)) return FALSE;
  if (exchange.scsiStatus == ScsiStatusGood) {
    taskFile[TfError] = 0;
    taskFile[TfStatus] = AtaStatusGood;
    return TRUE;
  }
  // A command that failed on the drive, or one sent with CK_COND that went
  // through (RECOVERED ERROR, 00h/1Dh): the registers are in the sense data.
  if (exchange.scsiStatus == ScsiStatusCheckCondition &&
      AtaRegistersFromSense(exchange.sense, exchange.senseLength, taskFile))
    return TRUE;
  // Refused before it reached an ATA drive (a device without SAT
  // translation), or failed without ATA registers to show.
  *error = SenseKeyOf(exchange.sense, exchange.senseLength) == SenseKeyIllegalRequest
               ? ERROR_NOT_SUPPORTED
               : ERROR_IO_DEVICE;
  return FALSE;
}

BOOL AtaPassThroughControl(int fd, LPVOID inBuffer, DWORD inLength,
                           LPVOID outBuffer, DWORD outLength,
                           LPDWORD bytesReturned) {
  if (!TakeRequest(inBuffer, inLength, outBuffer, outLength,
                   sizeof(ATA_PASS_THROUGH_EX)))
    return FALSE;
  UCHAR* request = static_cast<UCHAR*>(outBuffer);
  ATA_PASS_THROUGH_EX header;
  memcpy(&header, request, sizeof header);
  const DWORD length = header.DataTransferLength;
  if (header.Length != sizeof(ATA_PASS_THROUGH_EX) ||
      header.DataBufferOffset > outLength ||
      length > outLength - header.DataBufferOffset ||
      (length > 0 && !(header.AtaFlags & ATA_FLAGS_DATA_IN))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only what the tool sends is carried: nothing is ever written to a drive.
  if (header.AtaFlags & AtaFlagsRejected) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  UCHAR* taskFile = request + offsetof(ATA_PASS_THROUGH_EX, CurrentTaskFile);
  BOOL ok = SendTaskFile(fd, taskFile, request + header.DataBufferOffset,
                         length, header.TimeOutValue, &error);
  if (!ok) {
    SetLastError(error);
    return FALSE;
  }
  *bytesReturned = static_cast<DWORD>(header.DataBufferOffset) + length;
  return TRUE;
}

BOOL IdePassThroughControl(int fd, LPVOID inBuffer, DWORD inLength,
                           LPVOID outBuffer, DWORD outLength,
                           LPDWORD bytesReturned) {
  const DWORD headerBytes = sizeof(IDEREGS) + sizeof(ULONG);
  if (!TakeRequest(inBuffer, inLength, outBuffer, outLength, headerBytes))
    return FALSE;
  UCHAR* request = static_cast<UCHAR*>(outBuffer);
  ULONG length;
  memcpy(&length, request + sizeof(IDEREGS), sizeof length);
  if (length > outLength - headerBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  // The IDE request carries no timeout: the command gets SG_IO's least.
  BOOL ok = SendTaskFile(fd, request, request + headerBytes, length, 0, &error);
  if (!ok) {
    SetLastError(error);
    return FALSE;
  }
  *bytesReturned = headerBytes + length;
  return TRUE;
}
