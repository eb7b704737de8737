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
//   redirected: CreateFileA CloseHandle DeviceIoControl GetVersionExA QueryDosDeviceA VirtualAlloc VirtualFree GetStdHandle GetConsoleMode WaitForSingleObject GetNumberOfConsoleInputEvents PeekConsoleInputA ReadConsoleInputA ShellExecuteA
//   not redirected: GetLastError SetLastError
// The last-error code is not redirected: it is the thread's own value, and the
// simulated stack sets it through the platform as the real stack would.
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

#ifdef DREVIX_SIMULATED_DRIVES
#include "simdrives/simulated_calls.h"
#endif
