// Dispatch of ATA commands to the run's transport, the drive opener that
// every device operation shares, and the task file both ATA transports send.
#include "device/drive_access.h"

#include <stdio.h>

#include "device/ata_protocol.h"
#include "device/request_layouts.h"
#include "device/transports.h"

static_assert(static_cast<int>(DriveBusUsb) == static_cast<int>(BusTypeUsb) &&
                  static_cast<int>(DriveBusNvme) == static_cast<int>(BusTypeNvme),
              "USB and NVMe bus type values");

int AtaCommandIn(int drive, const AtaRegisters* regs, unsigned char* buffer,
                 unsigned long length, AtaResult* result) {
  result->status = 0;
  switch (Transport) {
    case TransportAta:
      return NativeCommandIn(drive, regs, buffer, length, result);
    case TransportUsb:
      return SatCommandIn(drive, regs, buffer, length, result);
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0;
}

int AtaCommandNoData(int drive, const AtaRegisters* regs, AtaResult* result) {
  result->status = 0;
  switch (Transport) {
    case TransportAta:
      return NativeCommandNoData(drive, regs, result);
    case TransportUsb:
      return SatCommandNoData(drive, regs, result);
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return 0;
}

unsigned long LastDriveError(void) { return GetLastError(); }

HANDLE OpenPhysicalDrive(int drive) {
  char path[32];
  snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", drive & 0xFF);
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                     0, NULL);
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

void CloseDrive(HANDLE drive) {
  DWORD error = GetLastError();
  CloseHandle(drive);
  SetLastError(error);
}
