// Inside the device layer: the drive opener, the version record and the
// transports the dispatch hands commands to. Same result convention as
// drive_access.h: nonzero on success, else the last-error code says why.
#pragma once

#include "device/drive_access.h"
#include "device/platform.h"

// Opens "\\.\PhysicalDriveN" for N = drive AND FFh, for reading and writing,
// shared for both. Returns INVALID_HANDLE_VALUE on failure, printing nothing.
HANDLE OpenPhysicalDrive(int drive);

// Opens the same path for the storage stack's device query alone. Windows
// opens it as OpenPhysicalDrive does. On Linux the access is 0, which asks
// for no reading or writing: the stand-in then answers the query from sysfs
// without opening the disk itself, so a disk this user may not open still
// tells its bus (an NVMe disk stays NVMe).
HANDLE OpenDriveForQuery(int drive);

// Closes a drive handle, keeping the last-error code of the request before.
void CloseDrive(HANDLE drive);

// The command's registers as an 8-byte task file in IDEREGS order, the
// reserved byte 0: what the native requests carry and the ATA PASS-THROUGH
// CDBs are built from.
void FillTaskFile(unsigned char taskFile[8], const AtaRegisters* regs);

// The other way: the registers a drive handed back in a task file (status,
// LBA mid and high) into *result, read back.
void ResultFromTaskFile(const unsigned char* taskFile, AtaResult* result);

// Native ATA pass-through, data-in (length > 0) or non-data (length 0,
// buffer NULL). Once the request has been sent, status comes from the
// returned task file; once it has been carried out, LBA mid and high too,
// with registersRead set.
int NativeCommandIn(int drive, const AtaRegisters* regs, unsigned char* buffer,
                    unsigned long length, AtaResult* result);

// One SCSI command on an open drive, the request buffer zeroed and filled
// (cdbLength bytes of cdb, data-in for length > 0, else no data): the one
// SCSI request the SAT transport and ScsiCommandIn share. The request comes
// back with the SCSI status, the sense data and the data; the result is
// DeviceIoControl's.
struct ScsiPassThroughRequest;
BOOL SendScsiRequest(HANDLE handle, ScsiPassThroughRequest* request,
                     const unsigned char* cdb, unsigned cdbLength, unsigned long length);

// The sense bytes the driver filled in: SenseInfoLength as it came back,
// never beyond the sense area.
unsigned SenseFilled(const ScsiPassThroughRequest& request);

// SCSI ATA PASS-THROUGH (12) for drives behind a USB bridge, data-in or
// non-data as above. A bridge that refuses the 12-byte command with ILLEGAL
// REQUEST and an invalid operation code or CDB field gets it once more as
// ATA PASS-THROUGH (16), and SatUsesCdb16 (common/run_state.h) is set: every
// later command of the run goes out in the 16-byte form only.
// Without readRegisters (CK_COND 0) a SCSI status other than GOOD fails
// with ERROR_IO_DEVICE and *result is left as it was. With readRegisters (a
// non-data command only) the CDB carries CK_COND: CHECK CONDITION with
// RECOVERED ERROR and ASC/ASCQ 00h/1Dh is the answer too, and the registers
// the sense data holds (on GOOD as well) go into *result.
int SatCommandIn(int drive, const AtaRegisters* regs, unsigned char* buffer,
                 unsigned long length, bool readRegisters, AtaResult* result);

// Seconds a drive gets to answer one command.
enum { CommandTimeoutSeconds = 2 };
