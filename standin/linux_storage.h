// The storage stack of the stand-in: the Windows drive control requests
// answered over Linux's SCSI generic interface (SG_IO) and sysfs, the way the
// Windows storage drivers answer them. The one call that reaches a device is
// SendScsiExchange; everything around it is plain byte work on buffers.
//
// How each layer says why it failed:
// - SendScsiExchange, the one call that reaches a device, returns the errno
//   of a refused SG_IO call (0 when the kernel took the command), as Linux
//   gives it;
// - everything between Linux and the Windows calls (ExchangeCarriedOut,
//   TaskFileFromExchange, DescribeLinuxDisk, OpenLinuxDrive and the like)
//   fails with the Windows error code in a DWORD* out-parameter, an errno
//   turned into one by WindowsErrorFromErrno; it never touches the thread's
//   last-error code, so a test can call it on its own;
// - only the Windows calls themselves and the control requests they answer
//   (the *Control functions, TakeRequest) set the last-error code with
//   SetLastError, once, on the way out, as Windows does.
#pragma once

#include "device/ata_protocol.h"
#include "standin/win32_api.h"

enum ScsiDirection { ScsiNoData = 0, ScsiDataIn = 1, ScsiDataOut = 2 };

enum { SenseBufferBytes = 64 };

// One SCSI command and what came back for it.
struct ScsiExchange {
  const UCHAR* cdb;
  unsigned cdbLength;  // 6 to 16
  ScsiDirection direction;
  UCHAR* data;
  unsigned dataLength;
  UCHAR* sense;
  unsigned senseRoom;
  unsigned timeoutMs;
  // Filled in by SendScsiExchange.
  UCHAR scsiStatus;
  unsigned senseLength;
  unsigned transferred;
  unsigned hostStatus;    // transport-level failure of the adapter, 0 if none
  unsigned driverStatus;  // the kernel driver's own failure bits, 0 if none
};

// Sends the command to the disk open as fd and waits for it. Returns 0 when
// the kernel took the command (its outcome is then in the exchange), else
// the errno of the refused SG_IO call.
int SendScsiExchange(int fd, ScsiExchange* exchange);

// What a Windows caller sees of an exchange that the kernel took: TRUE when
// the command reached the device and it answered (whatever its SCSI status),
// else FALSE with the Windows error code in *error.
BOOL ExchangeCarriedOut(const ScsiExchange& exchange, DWORD* error);

// ATA PASS-THROUGH (16) for a 28-bit command: the task file in IDEREGS
// order (features, count, LBA low, mid, high, device, command), as PIO
// data-in when dataIn, else non-data. CK_COND stays 0.
void BuildAtaPassThrough16(const UCHAR taskFile[7], bool dataIn, UCHAR cdb[16]);

// A control request works on its output buffer: copies the input there when
// the caller passed two buffers. False, with the last-error code
// ERROR_INVALID_PARAMETER, when either is missing or shorter than the
// request's header.
bool TakeRequest(LPVOID inBuffer, DWORD inLength, LPVOID outBuffer,
                 DWORD outLength, DWORD headerBytes);

// The outcome of an ATA PASS-THROUGH exchange as the Windows ATA port
// reports it: TRUE when the drive answered, with its registers in taskFile
// (status 50h and error 0 for a good command, the registers from the sense
// data for one that failed), FALSE with *error when no drive answered (the
// device refused the command, or the transport failed).
BOOL TaskFileFromExchange(const ScsiExchange& exchange, UCHAR taskFile[7],
                          DWORD* error);

// The ATA registers a device returned in its sense data, written into a task
// file in IDEREGS order with the error register in the features place and the
// status in the command place. False when the sense carries no ATA
// registers. Understands descriptor format with the ATA Status Return
// descriptor (09h), fixed format with the registers in the information field
// (as SAT defines it), and the fixed format of older libata, which puts an
// aborted command's registers in bytes 8-11 and 16-18.
bool AtaRegistersFromSense(const UCHAR* sense, unsigned length,
                           UCHAR taskFile[7]);

// The sense key of fixed- or descriptor-format sense data, or -1.
int SenseKey(const UCHAR* sense, unsigned length);

// IOCTL_ATA_PASS_THROUGH and IOCTL_IDE_PASS_THROUGH on the disk open as fd.
BOOL AtaPassThroughControl(int fd, LPVOID inBuffer, DWORD inLength,
                           LPVOID outBuffer, DWORD outLength,
                           LPDWORD bytesReturned);
BOOL IdePassThroughControl(int fd, LPVOID inBuffer, DWORD inLength,
                           LPVOID outBuffer, DWORD outLength,
                           LPDWORD bytesReturned);

// IOCTL_SCSI_PASS_THROUGH on the disk open as fd: the request's CDB, data
// direction, lengths and timeout; ScsiStatus, the sense area and the data
// area filled back.
BOOL ScsiPassThroughControl(int fd, LPVOID inBuffer, DWORD inLength,
                            LPVOID outBuffer, DWORD outLength,
                            LPDWORD bytesReturned);

// IOCTL_STORAGE_QUERY_PROPERTY for the standard device descriptor of the
// disk open as fd, built from /sys.
BOOL StorageQueryControl(int fd, LPVOID inBuffer, DWORD inLength,
                         LPVOID outBuffer, DWORD outLength,
                         LPDWORD bytesReturned);

// A STORAGE_DEVICE_DESCRIPTOR for the block device major:minor from the
// sysfs tree at sysRoot: vendor, product and revision texts, removable flag,
// and the bus type (USB for a disk under a USB device, SATA or ATA for a
// libata disk, SCSI otherwise). Fills at most room bytes of answer and
// leaves the count in *returned; FALSE with *error when the device is not
// there or the room cannot hold the descriptor's fixed part.
BOOL DescribeLinuxDisk(const char* sysRoot, unsigned major, unsigned minor,
                       UCHAR* answer, DWORD room, DWORD* returned,
                       DWORD* error);
