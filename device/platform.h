// The one header through which device and console code reach the platform.
// On Windows it is the platform's own headers; on Linux it is the stand-in
// that declares the same calls and records. Test builds then point the drive
// calls at the simulated storage stack and the closing prompt's console and
// shell calls at the simulated console, on either system, by redefining their
// names (simdrives/simulated_calls.h): the Windows program imports them from
// KERNEL32.dll and SHELL32.dll, so they cannot be swapped when linking.
//
// The platform calls the device and console code make, all of them. The check
// tests/seam/check_platform_calls.py reads these two lines and fails when the
// device library calls a platform function that is on neither, or when the
// simulated build still reaches the platform for a redirected one.
//   redirected: CreateFileA CloseHandle DeviceIoControl GetVersionExA GetFileInformationByHandle FindFirstFileA QueryDosDeviceA SystemDiskName VirtualAlloc VirtualFree GetStdHandle GetConsoleMode WaitForSingleObject GetNumberOfConsoleInputEvents PeekConsoleInputA ReadConsoleInputA ShellExecuteA Sleep SetConsoleCtrlHandler SystemNvmeSelfTest
//   not redirected: GetLastError SetLastError GetFileType GetFileAttributesA FindClose SetEndOfFile _open_osfhandle _fdopen _close
// The last-error code is not redirected: it is the thread's own value, and the
// simulated stack sets it through the platform as the real stack would. The
// files of the current folder (device/folder_file.h) are the platform's own
// in test builds too: the simulated stack hands their opens and folder
// entries on to it and can give a file the attributes and the tag of a
// reparse point (FindClose then ends the platform's own search). The C
// runtime's _open_osfhandle, _fdopen and _close make a stream of a file
// handle (the stand-in gives them on Linux).
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>
#include <shellapi.h>
#else
#include "standin/win32_api.h"
#endif

// The one call beyond the Windows API: the name the system itself gives
// drive N and the disk's size in bytes, for the drive list and the JSON
// document. On Linux the disk's /dev path ("/dev/sda", "/dev/nvme0n1") and
// its size, both from sysfs, so no open and no rights are needed (false for
// a number no disk has). Windows names a drive by its number alone
// ("\\.\PhysicalDriveN", which the callers make themselves): false, and
// the drive list stays the storage stack's texts.
#include <stddef.h>
#include <stdint.h>
#ifdef _WIN32
extern "C" inline bool SystemDiskName(int, char*, size_t, uint64_t*) { return false; }
#else
extern "C" bool SystemDiskName(int drive, char* name, size_t room, uint64_t* bytes);
#endif

// The other: an NVMe drive's Device Self-test (admin command 14h, the
// controller as a whole, code in CDW10: 1 short, 2 extended, Fh abort).
// Linux sends it with the kernel's admin pass-through on the drive's
// namespace device; *status is then the drive's NVMe status (0: accepted)
// and the call true. Windows offers no documented request for it that the
// tool uses: false with ERROR_NOT_SUPPORTED, nothing sent. False otherwise
// with the last-error code of the open or the request.
#ifdef _WIN32
extern "C" inline bool SystemNvmeSelfTest(int, unsigned, unsigned*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}
#else
extern "C" bool SystemNvmeSelfTest(int drive, unsigned code, unsigned* status);
#endif

#ifdef DREVIX_SIMULATED_DRIVES
#include "simdrives/simulated_calls.h"
#endif
