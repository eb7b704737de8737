// The storage stack of the stand-in: the Windows drive control requests
// answered over Linux's SCSI generic interface (SG_IO) and sysfs, the way the
// Windows storage drivers answer them. The one call that reaches a device is
// SendScsiExchange, and for NVMe disks SendNvmeAdminCommand; everything
// around them is plain byte work on buffers.
//
// How each layer says why it failed:
// - SendScsiExchange, the one call that reaches a device, returns the errno
//   of a refused SG_IO call (0 when the kernel took the command), as Linux
//   gives it; SendNvmeAdminCommand returns what NVME_IOCTL_ADMIN_CMD returns
//   and leaves errno;
// - everything between Linux and the Windows calls (ExchangeCarriedOut,
//   TaskFileFromExchange, DescribeLinuxDisk, OpenLinuxDrive and the like)
//   fails with the Windows error code in a DWORD* out-parameter, an errno
//   turned into one by WindowsErrorFromErrno; it never touches the thread's
//   last-error code, so a test can call it on its own;
// - only the Windows calls themselves and the control requests they answer
//   (the *Control functions, TakeRequest) set the last-error code with
//   SetLastError, once, on the way out, as Windows does.
#pragma once

#include <linux/nvme_ioctl.h>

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
  // The request's own timeout, 0 for none: SG_IO gives every command at
  // least the time a disk takes to spin up (SpinUpTimeoutMs, sg_io.h).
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

// A control request works on its output buffer: copies the input there when
// the caller passed two buffers. False, with the last-error code
// ERROR_INVALID_PARAMETER, when either is missing or shorter than the
// request's header.
bool TakeRequest(LPVOID inBuffer, DWORD inLength, LPVOID outBuffer,
                 DWORD outLength, DWORD headerBytes);

// The ATA PASS-THROUGH (16) CDB that carries a native request's task file
// (IDEREGS order) with length bytes of data in: CK_COND 0, but for SMART
// RETURN STATUS, whose output registers are its answer and come back in
// the sense data only with CK_COND set.
void CdbOfTaskFile(const UCHAR* taskFile, unsigned length, UCHAR cdb[16]);

// The outcome of an ATA PASS-THROUGH exchange as the Windows ATA port
// reports it: TRUE when the drive answered, with its registers in taskFile
// (status 50h and error 0 for a good command, the registers from the sense
// data for one that failed or was sent with CK_COND), FALSE with *error when no drive answered (the
// device refused the command, or the transport failed).
BOOL TaskFileFromExchange(const ScsiExchange& exchange, UCHAR taskFile[7],
                          DWORD* error);

// The ATA registers in sense data: AtaRegistersFromSense, device/sense_data.h.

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

// IOCTL_STORAGE_QUERY_PROPERTY on the disk open as fd: the standard device
// descriptor, built from /sys, and for an NVMe namespace the protocol-specific
// blocks (NvmeQueryControl).
BOOL StorageQueryControl(int fd, LPVOID inBuffer, DWORD inLength,
                         LPVOID outBuffer, DWORD outLength,
                         LPDWORD bytesReturned);

// A STORAGE_DEVICE_DESCRIPTOR for the block device major:minor from the
// sysfs tree at sysRoot: vendor, product and revision texts, removable flag,
// and the bus type (USB for a disk under a USB device, SATA or ATA for a
// libata disk, SCSI otherwise). An NVMe namespace is described as the
// Windows NVMe driver describes it: bus type NVMe, vendor "NVMe    ", the
// controller's model as product, its firmware_rev as revision, and its
// serial number text. Fills at most room bytes of answer and
// leaves the count in *returned; FALSE with *error when the device is not
// there or the room cannot hold the descriptor's fixed part.
BOOL DescribeLinuxDisk(const char* sysRoot, unsigned major, unsigned minor,
                       UCHAR* answer, DWORD room, DWORD* returned,
                       DWORD* error);

// "nvme0n1": the whole-disk name of namespace 1 on controller 0 (the numbers
// into *controller and *namespaceNumber). False for anything else, the
// namespace's partitions ("nvme0n1p1") included.
bool IsNvmeNamespaceName(const char* name, unsigned* controller,
                         unsigned* namespaceNumber);

// The device numbers of the block device open as fd; false when fd is no
// block device, which no storage query answers for.
bool BlockDeviceOf(int fd, unsigned* diskMajor, unsigned* diskMinor);

// What the storage queries ask of sysfs is learnt once per process: each
// block device's folder (one readlink of sysRoot/dev/block/M:m), its kind,
// namespace ID, texts and bus, the first time a query names it, and the
// disk list of sysRoot/block on the first drive number asked for; every
// later query of the same tree is answered from that. A query of another
// tree starts afresh; ForgetLinuxDisks makes the next query of any tree
// read it again (tests that change a tree they have queried) and closes the
// disks kept open (CloseKeptDisks).
void ForgetLinuxDisks(void);

// The name of the folder block device major:minor is ("sda", "nvme0n1p1")
// into name (DiskNameBytes); false when the device is not there.
bool LinuxDeviceName(const char* sysRoot, unsigned major, unsigned minor, char* name);

// True when the block device major:minor of the sysfs tree at sysRoot is an
// NVMe namespace.
bool IsNvmeNamespaceDisk(const char* sysRoot, unsigned major, unsigned minor);

// The namespace ID (NSID) of the NVMe namespace that is block device
// major:minor, as the kernel gives it in the disk's "nsid" attribute; 0 when
// the device is no NVMe namespace or the attribute holds no valid NSID.
unsigned NvmeNamespaceIdOfDisk(const char* sysRoot, unsigned major, unsigned minor);

// NVMe. The one call that reaches the controller: NVME_IOCTL_ADMIN_CMD on
// the namespace's block device. Returns what the ioctl returned (0, the
// controller's status when positive, -1 when refused) and leaves errno.
int SendNvmeAdminCommand(int fd, nvme_admin_cmd* command);

// The admin command that answers a protocol-specific query, the buffer
// request holding the query (STORAGE_PROPERTY_QUERY with its
// STORAGE_PROTOCOL_SPECIFIC_DATA at 8; room bytes in all), the data to land
// at byte 48 of it. Carried: Identify Controller (property 49, CNS 1),
// Identify Namespace of namespaceId, the block device's own namespace
// (property 50, CNS 0, whatever namespace the request's sub-value names, as
// Windows answers a disk's query with the disk's namespace), and the SMART
// / Health Information log (property 50, log 2 from offset 0); all of them
// only read. False with *error ERROR_NOT_SUPPORTED for any other block, and
// ERROR_INVALID_PARAMETER for a request that is malformed or asks for more
// than the buffer holds.
bool NvmeCommandFromQuery(UCHAR* request, DWORD room, unsigned namespaceId,
                          nvme_admin_cmd* command, DWORD* error);

// What a Windows caller sees of NVME_IOCTL_ADMIN_CMD's outcome: TRUE when the
// ioctl returned 0, else FALSE with *error ERROR_IO_DEVICE for a status from
// the controller (the command failed on the device), or the error of
// errorNumber when the kernel refused the call.
BOOL NvmeCommandCarriedOut(int returned, int errorNumber, DWORD* error);

// Lays out the answer of a completed query over request as Windows does: a
// STORAGE_PROTOCOL_DATA_DESCRIPTOR (Version and Size 48), the request's
// STORAGE_PROTOCOL_SPECIFIC_DATA filled back (ProtocolDataOffset 40, the
// length transferred, the command's result dword), the data after it.
// Returns the bytes of the answer.
DWORD NvmeAnswerFromCommand(UCHAR* request, const nvme_admin_cmd& command);

// IOCTL_STORAGE_QUERY_PROPERTY with a protocol-specific property on the disk
// open as fd; refused with ERROR_NOT_SUPPORTED for a disk that is no NVMe
// namespace.
BOOL NvmeQueryControl(int fd, LPVOID inBuffer, DWORD inLength,
                      LPVOID outBuffer, DWORD outLength,
                      LPDWORD bytesReturned);
