// Dispatch of ATA commands to the run's transport, the drive opener that
// every device operation shares, and the task file both ATA transports send.
#include "device/drive_access.h"

#include <stdio.h>

#include "device/ata_protocol.h"
#include "device/request_layouts.h"
#include "device/transports.h"

static_assert(DriveErrorNoSuchDrive == ERROR_FILE_NOT_FOUND &&
                  DriveErrorAccessDenied == ERROR_ACCESS_DENIED &&
                  DriveErrorNotSupported == ERROR_NOT_SUPPORTED &&
                  DriveErrorIoDevice == ERROR_IO_DEVICE,
              "the last-error codes the run names a cause for");
static_assert(static_cast<int>(DriveBusUsb) == static_cast<int>(BusTypeUsb) &&
                  static_cast<int>(DriveBusNvme) == static_cast<int>(BusTypeNvme) &&
                  static_cast<int>(DriveBusScsi) == static_cast<int>(BusTypeScsi) &&
                  static_cast<int>(DriveBusFibre) == static_cast<int>(BusTypeFibre) &&
                  static_cast<int>(DriveBusIscsi) == static_cast<int>(BusTypeiScsi) &&
                  static_cast<int>(DriveBusSas) == static_cast<int>(BusTypeSas),
              "bus type values");

namespace {

// Hands one command to the run's transport, the result cleared first;
// readRegisters asks a bridge for the registers (non-data commands only).
int Dispatch(int drive, const AtaRegisters* regs, unsigned char* buffer,
             unsigned long length, bool readRegisters, AtaResult* result) {
  *result = AtaResult();
  switch (Transport) {
    case TransportAta:
      return NativeCommandIn(drive, regs, buffer, length, result);
    case TransportUsb:
      return SatCommandIn(drive, regs, buffer, length, readRegisters, result);
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0;
}

}  // namespace

int AtaCommandIn(int drive, const AtaRegisters* regs, unsigned char* buffer,
                 unsigned long length, AtaResult* result) {
  return Dispatch(drive, regs, buffer, length, false, result);
}

int AtaCommandNoData(int drive, const AtaRegisters* regs, AtaResult* result) {
  return Dispatch(drive, regs, NULL, 0, false, result);
}

int AtaCommandReadingRegisters(int drive, const AtaRegisters* regs, AtaResult* result) {
  return Dispatch(drive, regs, NULL, 0, true, result);
}

unsigned long LastDriveError(void) { return GetLastError(); }

namespace {

#ifdef _WIN32
// The bus query opens the drive as every other operation does.
const DWORD kQueryAccess = GENERIC_READ | GENERIC_WRITE;
// The ATA port's own pass-through request, as the peers name that path.
const char kNativeAtaType[] = "ata";
const TransportKind kTranslatedAta = TransportUsb;
#else
const TransportKind kTranslatedAta = TransportAta;
const DWORD kQueryAccess = 0;
// The stand-in carries the native request as ATA PASS-THROUGH (16) over
// SG_IO: the SCSI/ATA translation the peers call "sat".
const char kNativeAtaType[] = "sat";
#endif

HANDLE OpenDrivePath(int drive, DWORD access) {
  char path[32];
  snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", drive & 0xFF);
  return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                     OPEN_EXISTING, 0, NULL);
}

}  // namespace

const TransportKind TranslatedAtaTransport = kTranslatedAta;

HANDLE OpenPhysicalDrive(int drive) {
  return OpenDrivePath(drive, GENERIC_READ | GENERIC_WRITE);
}

HANDLE OpenDriveForQuery(int drive) { return OpenDrivePath(drive, kQueryAccess); }

const char* DriveDeviceType(void) {
  if (DriveKind == DriveNvme) return "nvme";
  if (DriveKind == DriveScsi) return "scsi";
  return Transport == TransportUsb ? "sat" : kNativeAtaType;
}

void FillTaskFile(unsigned char taskFile[8], const AtaRegisters* regs) {
  taskFile[TfFeatures] = regs->bFeaturesReg;
  taskFile[TfCount] = regs->bSectorCountReg;
  taskFile[TfLbaLow] = regs->bSectorNumberReg;
  taskFile[TfLbaMid] = regs->bCylLowReg;
  taskFile[TfLbaHigh] = regs->bCylHighReg;
  taskFile[TfDevice] = regs->bDriveHeadReg;
  taskFile[TfCommand] = regs->bCommandReg;
  taskFile[TfReserved] = 0;
}

void ResultFromTaskFile(const unsigned char* taskFile, AtaResult* result) {
  result->registersRead = true;
  result->status = taskFile[TfStatus];
  result->lbaMid = taskFile[TfLbaMid];
  result->lbaHigh = taskFile[TfLbaHigh];
}

void CloseDrive(HANDLE drive) {
  DWORD error = GetLastError();
  CloseHandle(drive);
  SetLastError(error);
}
