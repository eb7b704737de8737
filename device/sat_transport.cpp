// ATA commands for drives behind a USB bridge: wrapped in the SCSI command
// ATA PASS-THROUGH (12) of the SCSI/ATA Translation standard and sent as a
// SCSI command through IOCTL_SCSI_PASS_THROUGH (SendScsiRequest). One open
// per command. A bridge that refuses the 12-byte command as an unknown
// operation code or a bad CDB field gets the command again as ATA PASS-THROUGH (16), and only that form from then on.
// A command whose registers are wanted goes with CK_COND and they come back
// in the sense data.
#include <string.h>

#include "device/ata_protocol.h"
#include "device/request_layouts.h"
#include "device/sat_cdb.h"
#include "device/sense_data.h"
#include "device/transports.h"

namespace {

// The two CDB forms, by SatUsesCdb16.
struct CdbForm {
  UCHAR length;
  void (*fill)(unsigned char* cdb, const unsigned char* taskFile, bool dataIn);
};
const CdbForm kCdbForms[2] = {{Cdb12Bytes, FillAtaPassThrough12},
                              {Cdb16Bytes, FillAtaPassThrough16}};

// The bridge does not know the 12-byte command (it may read A1h as BLANK):
// CHECK CONDITION, ILLEGAL REQUEST, invalid operation code or CDB field.
bool RefusedAsUnknownCommand(const ScsiPassThroughRequest& request) {
  const unsigned filled = SenseFilled(request);
  if (request.header.ScsiStatus != ScsiStatusCheckCondition ||
      SenseKeyOf(request.sense, filled) != SenseKeyIllegalRequest)
    return false;
  const int asc = AdditionalSenseCodeOf(request.sense, filled);
  return asc == AscInvalidOperationCode || asc == AscInvalidFieldInCdb;
}

// Sends one ATA command in the run's CDB form on an open drive; the request
// comes back with the SCSI status, the sense data and the drive's data.
BOOL SendCdb(HANDLE handle, ScsiPassThroughRequest* request,
             const unsigned char* taskFile, unsigned long length,
             bool readRegisters) {
  const CdbForm& form = kCdbForms[SatUsesCdb16];
  unsigned char cdb[16] = {0};
  form.fill(cdb, taskFile, length > 0);
  if (readRegisters) AskRegistersBack(cdb);
  return SendScsiRequest(handle, request, cdb, form.length, length);
}

// A command sent with CK_COND that went through: CHECK CONDITION with
// RECOVERED ERROR and 00h/1Dh, or GOOD from a bridge that ignores CK_COND.
bool AnsweredWithRegisters(const ScsiPassThroughRequest& request) {
  if (request.header.ScsiStatus == ScsiStatusGood) return true;
  return request.header.ScsiStatus == ScsiStatusCheckCondition &&
         IsAtaInformationSense(request.sense, SenseFilled(request));
}

// The drive's registers from the sense data of such an answer; none there
// (GOOD without sense, or sense without them) leaves registersRead false.
void TakeSenseRegisters(const ScsiPassThroughRequest& request, AtaResult* result) {
  unsigned char taskFile[7];
  if (AtaRegistersFromSense(request.sense, SenseFilled(request), taskFile))
    ResultFromTaskFile(taskFile, result);
}

}  // namespace

int SatCommandIn(int drive, const AtaRegisters* regs, unsigned char* buffer,
                 unsigned long length, bool readRegisters, AtaResult* result) {
  HANDLE handle = OpenPhysicalDrive(drive);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  if (length > MaxTransferBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    CloseDrive(handle);
    return 0;
  }
  unsigned char taskFile[8];
  FillTaskFile(taskFile, regs);
  ScsiPassThroughRequest request;
  BOOL ok = SendCdb(handle, &request, taskFile, length, readRegisters);
  if (ok && !SatUsesCdb16 && RefusedAsUnknownCommand(request)) {
    SatUsesCdb16 = true;
    ok = SendCdb(handle, &request, taskFile, length, readRegisters);
  }
  // The platform carries out the request even when the bridge refused the
  // command (CHECK CONDITION): that is a failed command, not data. With
  // CK_COND 0 a drive that took the command answers GOOD, and anything else
  // means the bridge or the drive turned it down; with CK_COND 1 the answer
  // that carries the registers counts as taken too. The stage reports any
  // other answer as a failed request (ERROR_IO_DEVICE). So is a data-in
  // request whose transfer length came back shorter than asked: not all of
  // the drive's data arrived (real drivers move the whole block).
  const bool taken = readRegisters ? AnsweredWithRegisters(request)
                                   : request.header.ScsiStatus == ScsiStatusGood;
  if (ok && (!taken || request.header.DataTransferLength < length)) {
    SetLastError(ERROR_IO_DEVICE);
    ok = FALSE;
  }
  CloseDrive(handle);
  if (ok && readRegisters) TakeSenseRegisters(request, result);
  if (length > 0 && buffer) memcpy(buffer, request.data, length);
  return ok;
}
