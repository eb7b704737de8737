// The drive access interface: everything the run flow and the stages know of
// drives. They send ATA commands by task-file registers and never see a
// platform handle or a pass-through request.
//
// Results: nonzero means the platform carried out the request; zero means it
// did not, and LastDriveError() then tells why (the system's last-error code,
// to be read right after the failing call).
#pragma once

#include <stddef.h>

#include "common/run_state.h"
#include "device/nvme_protocol.h"

// The seven task-file registers of one ATA command, in the order of the
// platform's IDEREGS record.
struct AtaRegisters {
  unsigned char bFeaturesReg;
  unsigned char bSectorCountReg;
  unsigned char bSectorNumberReg;
  unsigned char bCylLowReg;
  unsigned char bCylHighReg;
  unsigned char bDriveHeadReg;
  unsigned char bCommandReg;
};

// The storage stack's bus types of a drive behind a USB bridge and of an
// NVMe drive (DriveBusType), and of the buses SCSI disks hang on: parallel
// SCSI (the Linux stand-in's bus of every disk on a SCSI host that is no
// libata or USB disk), Fibre Channel, iSCSI and SAS.
enum {
  DriveBusScsi = 1,
  DriveBusFibre = 6,
  DriveBusUsb = 7,
  DriveBusIscsi = 9,
  DriveBusSas = 10,
  DriveBusNvme = 17
};

// How ATA commands reach an ATA disk behind a SCSI translation layer (a SATA
// disk on a SAS controller): wrapped in ATA PASS-THROUGH. On Windows that is
// the SAT transport (TransportUsb); on Linux the native request, which the
// stand-in carries as ATA PASS-THROUGH (16) over SG_IO, as it carries every
// ATA disk's commands.
extern const TransportKind TranslatedAtaTransport;

// Whether a disk on a SCSI bus is an ATA disk behind a translation layer
// rather than a SCSI disk. The storage stack's vendor text (the disk's
// INQUIRY vendor, which the stack read; on Linux from sysfs) "ATA" says so
// at once. Otherwise INQUIRY of the supported vital product data pages is
// sent: when it lists the ATA Information page (89h), an IDENTIFY DEVICE over
// TranslatedAtaTransport decides (answered: ATA); a disk that does not list
// it, refuses the INQUIRY or cannot be opened is a SCSI disk. Leaves
// Transport as it found it.
bool IsTranslatedAtaDisk(int drive);

// Chooses the native pass-through request by the system's version. Call
// before any command; calling again gives the same choice.
void SelectPassThroughMethod(void);

// Prints "%2u: vendor product" for each drive 0 to 98 that answers the
// storage stack's device query; absent drives are skipped silently. Where the
// system names its disks (Linux, SystemDiskName in device/platform.h) the
// name and size come first: " 0: /dev/sda      1.07 GB  ATA     ...". Returns
// how many were listed, their numbers in rising order into numbers when
// given (room for PresentDrivesRoom).
int ListDrives(int* numbers = NULL);

// What the system calls the drive, into name (DeviceNameBytes of room): on
// Linux the disk's /dev path ("/dev/sda"); on Windows, and on Linux for a
// number no disk has, the path the drive is opened by,
// "\\.\PhysicalDriveN" for N = drive AND FFh. Opens no drive.
enum { DeviceNameBytes = 64 };
void DriveDeviceName(int drive, char* name);

// How the run reaches its drive, by the device type names the peers write
// (smartctl's device.type): "nvme" for an NVMe drive, "sat" for ATA commands
// inside a SCSI ATA PASS-THROUGH (a USB bridge, and on Linux every ATA disk),
// "ata" for the Windows ATA port's own request, "scsi" for a SCSI disk's own
// commands. From DriveKind and Transport.
const char* DriveDeviceType(void);

// The numbers of the drives 0 to 98 the system has, whether or not this
// process may open them, in rising order into numbers (room for
// PresentDrivesRoom); returns their count. Opens no drive.
enum { PresentDrivesRoom = 99 };
int PresentDrives(int* numbers);

// The drive an argument names by the system's name for it: on Windows
// "\\.\PhysicalDriveN" or "PhysicalDriveN" in any case; on Linux a path to
// a block device that is a whole disk the drive numbers count (a symlink
// such as /dev/disk/by-id/... followed), or the bare name of such a disk
// ("sdb", "nvme1n1"). DrivePathNone when the argument is no such name nor a
// path (it is then a drive number and letters), DrivePathNotADrive when it
// is a path (it holds "/" on Linux, "\" or ":" on Windows) or a Windows
// drive name that names no drive (a partition, a volume, another device or
// file, nothing at all). Opens no drive.
enum { DrivePathNone = -1, DrivePathNotADrive = -2 };
int DriveNumberOfPath(const char* argument);

// Asks the storage stack for the drive's bus type and keeps it in
// DriveBusType; leaves DriveBusType unchanged if the drive does not answer.
// On Linux the query needs no rights to the disk (OpenDriveForQuery).
void QueryBusType(int drive);

// What the drive's registers said after an ATA command, as far as the
// transport reads them back. The native requests return the task file after
// every command they carried out. A USB bridge returns registers only when
// asked with CK_COND, which AtaCommandReadingRegisters alone does; after
// AtaCommandIn and AtaCommandNoData sent to a bridge everything stays 0.
struct AtaResult {
  unsigned char status;  // status register; bit 0 is ERR
  // True when LBA mid and high below (and status) are the drive's output
  // registers; false when the transport could not give them back (a bridge
  // that answers GOOD without sense data, or sense without registers): then
  // both are 0 and say nothing.
  bool registersRead = false;
  unsigned char lbaMid = 0;   // SMART RETURN STATUS: 4Fh, or F4h past a threshold
  unsigned char lbaHigh = 0;  // SMART RETURN STATUS: C2h, or 2Ch past a threshold
};

// Sends a data-in ATA command. On success buffer holds length bytes (1 to
// 65,536) from the drive and *result what its registers said. A request that
// reports success but hands back fewer data bytes than asked, or only the
// native request's CFh sentinel and zeros, fails with ERROR_IO_DEVICE. A
// Transport value no transport answers to fails with ERROR_NOT_SUPPORTED,
// touching no drive.
int AtaCommandIn(int drive, const AtaRegisters* regs, unsigned char* buffer,
                 unsigned long length, AtaResult* result);

// Sends an ATA command without data transfer; the rest as AtaCommandIn.
int AtaCommandNoData(int drive, const AtaRegisters* regs, AtaResult* result);

// Sends a non-data ATA command whose output registers are its answer (SMART
// RETURN STATUS) and reads them back into *result. The native requests go
// out byte for byte as AtaCommandNoData's; to a USB bridge the ATA
// PASS-THROUGH CDB goes with CK_COND set, and CHECK CONDITION with RECOVERED
// ERROR and ASC/ASCQ 00h/1Dh is then the answer, its registers read from
// descriptor or fixed-format sense. A bridge that gives no registers back
// still succeeds, with registersRead false. Refusals and errors as
// AtaCommandNoData.
int AtaCommandReadingRegisters(int drive, const AtaRegisters* regs, AtaResult* result);

// One SCSI command: its CDB (cdbLength bytes, 6 to 16; the rest 0) and
// whether data comes from the device. Every command drevix sends a SCSI
// disk only reads; the CDBs are built in device/scsi_cdb.h.
enum ScsiTransfer : unsigned char { ScsiTransferNone = 0, ScsiTransferIn = 1 };
struct ScsiCommand {
  unsigned char cdb[16];
  unsigned char cdbLength;
  ScsiTransfer transfer;
};

// What came back for a SCSI command the platform carried out.
enum { ScsiSenseBytes = 32 };
struct ScsiOutcome {
  unsigned char status;  // SCSI status: 00h GOOD, 02h CHECK CONDITION, ...
  unsigned char sense[ScsiSenseBytes];  // the sense data, zeros past senseLength
  unsigned senseLength;
  unsigned long transferred;  // data bytes that moved, at most the length asked
};

// Sends one SCSI command through the platform's SCSI pass-through request
// (IOCTL_SCSI_PASS_THROUGH; on Linux the stand-in carries it over SG_IO),
// with length bytes of data in (1 to 65,536; 0 for a command without
// data). Nonzero when the platform carried the command out, whatever the
// device answered: *outcome then says what that was, and buffer holds the
// transferred bytes (zeros after them). A device answers many reads with
// fewer bytes than asked, which is no failure here. Zero when the request
// itself failed (LastDriveError says why) or length is out of range
// (ERROR_INVALID_PARAMETER, nothing sent).
int ScsiCommandIn(int drive, const ScsiCommand* command, unsigned char* buffer,
                  unsigned long length, ScsiOutcome* outcome);

// One NVMe block: an Identify structure (value: CNS, subValue: namespace
// id) or a log page (value: log identifier, subValue: 0).
struct NvmeQuery {
  NvmeDataType dataType;
  unsigned long value;
  unsigned long subValue;
};

// Asks the storage stack for one NVMe block of length bytes (1 to 4,096).
// On success buffer holds the block as the drive returned it, zero beyond
// a shorter block. Fails with ERROR_NOT_SUPPORTED before Windows 10 (nothing
// is sent) and with ERROR_INVALID_DATA for an answer that is not data.
int NvmeDataIn(int drive, const NvmeQuery* query, unsigned char* buffer,
               unsigned long length);

// Starts (code 1 short, 2 extended) or aborts (code Fh) an NVMe drive's
// Device Self-test: nonzero when the drive answered, its NVMe status in
// *status (0: accepted); zero when the system refused the request or has
// none for it (ERROR_NOT_SUPPORTED: Windows), LastDriveError telling why.
int NvmeSelfTest(int drive, unsigned code, unsigned* status);

// The system's last-error code: why the last failing operation failed.
unsigned long LastDriveError(void);

// The last-error codes whose cause the run can name (its sentences on
// standard error), as the system gives them: the platform's
// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NOT_SUPPORTED and
// ERROR_IO_DEVICE.
enum DriveError {
  DriveErrorNoSuchDrive = 2,
  DriveErrorAccessDenied = 5,
  DriveErrorNotSupported = 0x32,
  DriveErrorIoDevice = 0x45d
};
