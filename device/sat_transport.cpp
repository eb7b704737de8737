// ATA commands for drives behind a USB bridge: wrapped in the SCSI command
// ATA PASS-THROUGH (12) of the SCSI/ATA Translation standard and sent with
// IOCTL_SCSI_PASS_THROUGH. One open, one request, one close per command.
#include <string.h>

#include "device/ata_protocol.h"
#include "device/request_layouts.h"
#include "device/transports.h"

namespace {

void FillAtaPassThrough12(UCHAR* cdb, const AtaRegisters* regs, bool dataIn) {
  cdb[0] = AtaPassThrough12;
  // MULTIPLE_COUNT 0, PROTOCOL in bits 4-1, EXTEND 0.
  cdb[1] = (dataIn ? ProtocolPioDataIn : ProtocolNonData) << 1;
  // OFF_LINE 0, CK_COND 0 (no status returned on success), T_DIR 1,
  // BYT_BLOK 1, T_LENGTH 2 for data-in or 0 (no data).
  cdb[2] = TDirFromDevice | BytBlokBlocks | (dataIn ? TLengthInCount : 0);
  cdb[3] = regs->bFeaturesReg;      // FEATURES
  cdb[4] = regs->bSectorCountReg;   // COUNT: blocks to transfer
  cdb[5] = regs->bSectorNumberReg;  // LBA LOW
  cdb[6] = regs->bCylLowReg;        // LBA MID (4Fh for SMART)
  cdb[7] = regs->bCylHighReg;       // LBA HIGH (C2h for SMART)
  cdb[8] = regs->bDriveHeadReg;     // DEVICE
  cdb[9] = regs->bCommandReg;       // COMMAND
  cdb[10] = 0;                      // reserved
  cdb[11] = 0;                      // CONTROL
}

}  // namespace

int SatCommandIn(int drive, const AtaRegisters* regs, unsigned char* buffer,
                 unsigned long length) {
  HANDLE handle = OpenPhysicalDrive(drive);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  if (length > MaxTransferBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    CloseDrive(handle);
    return 0;
  }
  const bool dataIn = length > 0;
  ScsiPassThroughRequest request;
  memset(&request, 0, sizeof request);
  const DWORD senseAt = offsetof(ScsiPassThroughRequest, sense);
  const DWORD dataAt = offsetof(ScsiPassThroughRequest, data);
  SCSI_PASS_THROUGH& header = request.header;
  header.Length = sizeof(SCSI_PASS_THROUGH);
  header.CdbLength = Cdb12Bytes;
  header.SenseInfoLength = SenseBytesAsked;
  header.DataIn = dataIn ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_UNSPECIFIED;
  header.DataTransferLength = length;
  header.TimeOutValue = CommandTimeoutSeconds;
  header.DataBufferOffset = dataAt;
  header.SenseInfoOffset = senseAt;
  FillAtaPassThrough12(header.Cdb, regs, dataIn);

  DWORD returned = 0;
  BOOL ok = DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH, &request,
                            sizeof(SCSI_PASS_THROUGH), &request,
                            dataAt + length, &returned, NULL);
  // The platform carries out the request even when the bridge refused the
  // command (CHECK CONDITION): that is a failed command, not data. With
  // CK_COND 0 a drive that took the command answers GOOD, and anything else
  // means the bridge or the drive turned it down; the sense data is not read
  // for the drive's registers, so the stage reports it as a failed request
  // (ERROR_IO_DEVICE) and LastAtaStatus keeps what it held.
  if (ok && header.ScsiStatus != ScsiStatusGood) {
    SetLastError(ERROR_IO_DEVICE);
    ok = FALSE;
  }
  CloseDrive(handle);
  if (dataIn && buffer) memcpy(buffer, request.data, length);
  return ok;
}

int SatCommandNoData(int drive, const AtaRegisters* regs) {
  return SatCommandIn(drive, regs, NULL, 0);
}
