// IOCTL_SCSI_PASS_THROUGH over SG_IO, and the reading of sense data that
// both pass-through paths share.
#include <string.h>

#include "device/sense_data.h"
#include "standin/linux_storage.h"
#include "standin/standin_parts.h"

namespace {

enum {
  SenseInformationValid = 0x80,
  AtaStatusReturnDescriptor = 0x09,
  AtaStatusReturnLength = 0x0C,
  // ASC/ASCQ 00h/1Dh: ATA PASS-THROUGH INFORMATION AVAILABLE.
  AscAtaInformation = 0x00,
  AscqAtaInformation = 0x1D
};

// Where a layout keeps each register, as byte positions in task-file order:
// error (in the features place), count, LBA low, mid, high, device, status
// (in the command place).
struct RegisterPlaces {
  unsigned at[7];
};
// The ATA Status Return descriptor, from the descriptor's first byte: byte 2
// EXTEND, then each register after its upper byte.
const RegisterPlaces kStatusReturnDescriptor = {{3, 5, 7, 9, 11, 12, 13}};
// Fixed format as SAT defines it: error, status, device and count in the
// information field (3-6); LBA low, mid, high in the command-specific field
// after its flags byte (9-11).
const RegisterPlaces kFixedInformation = {{3, 6, 9, 10, 11, 5, 4}};
// Fixed format of libata before 6.10: error, status, device, count from byte
// 8 on, LBA low, mid, high at 16-18. Its 18 bytes end before LBA high.
const RegisterPlaces kFixedOldLibata = {{8, 11, 16, 17, 18, 10, 9}};

// Registers past the end of the sense data read as 0.
void TakeRegisters(const UCHAR* bytes, unsigned length, const RegisterPlaces& places,
                   UCHAR* taskFile) {
  for (int i = 0; i < 7; i++)
    taskFile[i] = places.at[i] < length ? bytes[places.at[i]] : 0;
}

bool FromStatusReturnDescriptor(const UCHAR* sense, unsigned length,
                                UCHAR* taskFile) {
  if (length < 8) return false;
  unsigned end = 8u + sense[7];
  if (end > length) end = length;
  for (unsigned at = 8; at + 2 <= end; at += 2u + sense[at + 1]) {
    if (sense[at] != AtaStatusReturnDescriptor) continue;
    if (sense[at + 1] < AtaStatusReturnLength || at + 14 > end) return false;
    TakeRegisters(sense + at, 14, kStatusReturnDescriptor, taskFile);
    return true;
  }
  return false;
}

bool FromFixedSense(const UCHAR* sense, unsigned length, UCHAR* taskFile) {
  if (length < 14) return false;
  const bool informationValid = sense[0] & SenseInformationValid;
  const bool ataInformation =
      sense[12] == AscAtaInformation && sense[13] == AscqAtaInformation;
  if (informationValid || ataInformation) {
    TakeRegisters(sense, length, kFixedInformation, taskFile);
    return true;
  }
  // Older kernels answer an aborted command with ABORTED COMMAND, ASC/ASCQ
  // 00h/00h and no information field.
  if ((sense[FixedSenseKeyAt] & 0x0F) == SenseKeyAbortedCommand && sense[12] == 0 &&
      sense[13] == 0) {
    TakeRegisters(sense, length, kFixedOldLibata, taskFile);
    return true;
  }
  return false;
}

}  // namespace

bool AtaRegistersFromSense(const UCHAR* sense, unsigned length,
                           UCHAR taskFile[7]) {
  if (length == 0) return false;
  if (IsDescriptorSense(sense[0]))
    return FromStatusReturnDescriptor(sense, length, taskFile);
  if (IsFixedSense(sense[0])) return FromFixedSense(sense, length, taskFile);
  return false;
}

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
