// Inside the Linux stand-in: the handle table shared by drives and the
// console, and the two kinds of object a handle can stand for.
#pragma once

#include "standin/win32_api.h"

enum HandleKind { HandleDrive = 1, HandleConsole = 2 };

// A handle for an open descriptor, or NULL when the table is full.
HANDLE AddHandle(HandleKind kind, int fd);
// The descriptor behind a handle of that kind, or -1.
int HandleDescriptor(HANDLE handle, HandleKind kind);
void RemoveHandle(HANDLE handle);

// The Windows last-error code a user would see for a Linux errno.
DWORD WindowsErrorFromErrno(int error);

// Drives: DrivePathPrefix + N opens /dev/sdX, the kernel's N-th SCSI disk.
// Return the descriptor, or -1 with the Windows error code in *error.
#define DrivePathPrefix "\\\\.\\PhysicalDrive"
int OpenLinuxDrive(const char* number, DWORD* error);
// The disk name for drive N ("sda" for 0, "sdaa" for 26) into name (8 bytes).
void LinuxDriveName(unsigned drive, char* name);
BOOL LinuxDriveControl(int fd, DWORD controlCode, LPVOID inBuffer,
                       DWORD inLength, LPVOID outBuffer, DWORD outLength,
                       LPDWORD bytesReturned);

// The console: the controlling terminal, read key by key without echo while
// it is open.
int OpenConsoleInput(DWORD* error);
void CloseConsoleInput(int fd);
