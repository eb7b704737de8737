// Inside the Linux stand-in: the handle table shared by drives, the console,
// files and folder searches, and the four kinds of object a handle can stand
// for.
#pragma once

#include "standin/win32_api.h"

// A search (FindFirstFileA) holds no descriptor: its fd is -1.
enum HandleKind { HandleDrive = 1, HandleConsole = 2, HandleFile = 3, HandleSearch = 4 };

// A handle for an open descriptor, or NULL when the table is full.
HANDLE AddHandle(HandleKind kind, int fd);
// The descriptor behind a handle of that kind, or -1.
int HandleDescriptor(HANDLE handle, HandleKind kind);
// True when the handle is open and of that kind.
bool HandleIsOfKind(HANDLE handle, HandleKind kind);
void RemoveHandle(HANDLE handle);

// The Windows last-error code a user would see for a Linux errno.
DWORD WindowsErrorFromErrno(int error);

// Drives: DrivePathPrefix + N opens the N-th whole disk, /dev/sdX or
// /dev/nvmeCnN (see LinuxDiskName), for N up to 255, as
// OpenLinuxDiskDevice opens it. Return the descriptor, or -1 with the
// Windows error code in *error. A write-protected disk opened for reading
// only is said on standard error, once per drive and process.
#define DrivePathPrefix "\\\\.\\PhysicalDrive"
// A drive opened before for the same access (with access, for any) whose
// handle has closed gets the same descriptor again: the disks a process
// opens stay open until it ends (or CloseKeptDisks).
int OpenLinuxDrive(const char* number, DWORD access, DWORD* error);
// OpenLinuxDiskDevice through the kept descriptors: an idle one of device
// opened for the same access (with access, for any access) when there is
// one, else a new one, kept. Its handle gives it back with CloseLinuxDrive.
int OpenKeptDiskDevice(const char* device, DWORD access, bool* readOnly, DWORD* error);
// What CloseHandle does with a drive's descriptor: a kept one is kept for
// the drive's next open, any other closed.
void CloseLinuxDrive(int fd);
// The device numbers BlockDeviceOf learnt of a kept descriptor, and how it
// keeps them (nothing for a descriptor that is not kept).
bool KeptDiskNumbers(int fd, unsigned* diskMajor, unsigned* diskMinor);
void KeepDiskNumbers(int fd, unsigned diskMajor, unsigned diskMinor);
// Closes every kept descriptor (ForgetLinuxDisks does, for tests).
void CloseKeptDisks(void);
// Opens the disk at device: with access 0 the device node alone (O_PATH:
// no rights to the disk needed, enough for fstat and the storage query;
// every pass-through on it fails); with any other access for reading and
// writing, or for reading only where the disk refuses writing as
// write-protected (EROFS), *readOnly then set. -1 with the Windows error
// code in *error when it cannot be opened.
int OpenLinuxDiskDevice(const char* device, DWORD access, bool* readOnly,
                        DWORD* error);
// The /dev path of drive N of sysRoot ("/dev/sdb") into path (room bytes)
// and its size in bytes, from sysRoot/block/NAME/size (0 when unreadable);
// false when there is no drive N.
bool LinuxDiskPathAndSize(const char* sysRoot, unsigned drive, char* path,
                          size_t room, uint64_t* bytes);
// The name of drive N among the whole disks of sysRoot/block: the SCSI disks
// in the kernel's letter order (with no gaps in the letters "sda" is 0 and
// "sdaa" 26), then the NVMe namespaces by controller and namespace number.
// Partitions and other block devices (loop, sr, dm, md, ...) have no number.
// False when there is no drive N.
enum { DiskNameBytes = 32 };
bool LinuxDiskName(const char* sysRoot, unsigned drive, char* name);
// The other way: the drive number of the whole disk of that name ("sdb"),
// of block device major:minor, or of the block device at path (a symlink to
// one followed), among the disks of sysRoot; -1 for a partition, a device
// that is no disk with a number, or a path that is no block device.
int LinuxDriveOfDisk(const char* sysRoot, const char* name);
// The listed disks forgotten (ForgetLinuxDisks, linux_storage.h).
void ForgetListedDisks(void);
int LinuxDriveOfDevice(const char* sysRoot, unsigned major, unsigned minor);
int LinuxDriveOfPath(const char* sysRoot, const char* path);
// The sysfs tree whose disks the drive numbers count: "/sys". Tests of the
// run flow point it at a tree of their own.
extern const char* DriveSysfsRoot;
// True when the number text ("0" to "255") names a drive of /sys.
bool LinuxDriveExists(const char* number);
BOOL LinuxDriveControl(int fd, DWORD controlCode, LPVOID inBuffer,
                       DWORD inLength, LPVOID outBuffer, DWORD outLength,
                       LPDWORD bytesReturned);

// A file of the file system, opened for CreateFileA's access, disposition and
// flags (see CreateFileA in win32_api.h). Returns the descriptor, or -1 with
// the Windows error code in *error.
int OpenPlainFile(const char* fileName, DWORD access, DWORD disposition, DWORD flags,
                  DWORD* error);
// What CloseHandle does with a file's descriptor: closes it, and forgets
// what its open saw.
void ClosePlainFile(int fd);

// The descriptor (0, 1 or 2) behind a handle GetStdHandle gave, or -1.
int StandardStreamDescriptor(HANDLE handle);

// The console: the controlling terminal, read key by key without echo while
// it is open.
int OpenConsoleInput(DWORD* error);
void CloseConsoleInput(int fd);
