// The Windows calls, records and constants that Drevix uses, declared for
// builds that run on Linux. Each name is spelt as the platform spells it, so
// the device and console code compile unchanged on both systems. Field widths
// follow the Windows ABI, not the Linux one: ULONG and DWORD are 32 bits,
// pointer-sized fields are pointer-sized, so on x86_64 these records have the
// 64-bit Windows layout and on i686 the 32-bit one.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

typedef int BOOL;
typedef unsigned char BOOLEAN;
typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef char CHAR;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef uint16_t WCHAR;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int INT;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t SIZE_T;
typedef void* HANDLE;
typedef void* HWND;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef DWORD* LPDWORD;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef struct _OVERLAPPED* LPOVERLAPPED;

#define TRUE 1
#define FALSE 0
// The calling convention of the Windows calls; Linux has only the one.
#define WINAPI
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu

// CreateFileA
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// Reparse tags (WIN32_FIND_DATAA's dwReserved0 when the entry is a reparse
// point). A name surrogate stands for another file or folder: a symbolic
// link, a junction or mount point. The others hold the file's own data for
// a filter of the system to serve: a deduplicated file, one compressed by
// the overlay filter, a cloud file kept on demand (OneDrive uses the cloud
// tags).
#define IsReparseTagNameSurrogate(tag) ((tag) & 0x20000000u)
#define IO_REPARSE_TAG_MOUNT_POINT 0xA0000003u
#define IO_REPARSE_TAG_SYMLINK 0xA000000Cu
#define IO_REPARSE_TAG_DEDUP 0x80000013u
#define IO_REPARSE_TAG_WOF 0x80000017u
#define IO_REPARSE_TAG_CLOUD_7 0x9000701Au

// GetFileType
#define FILE_TYPE_UNKNOWN 0u
#define FILE_TYPE_DISK 1u
#define FILE_TYPE_CHAR 2u
#define FILE_TYPE_PIPE 3u

// _open_osfhandle
#define _O_APPEND 0x0008

// VirtualAlloc / VirtualFree
#define MEM_COMMIT 0x00001000u
#define MEM_RELEASE 0x00008000u
#define PAGE_READWRITE 0x04u

// WaitForSingleObject
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_FAILED 0xFFFFFFFFu

// ShellExecuteA
#define SW_SHOW 5
#define SE_ERR_NOASSOC 31

// Last-error codes the stand-in sets, with the values Windows gives them.
#define ERROR_SUCCESS 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_DATA 13u
#define ERROR_NOT_READY 21u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_SEM_TIMEOUT 121u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_IO_DEVICE 1117u
#define ERROR_CANT_ACCESS_FILE 1920u

// Storage control codes: CTL_CODE(device type, function, method, access).
#define IOCTL_SCSI_PASS_THROUGH 0x0004D004u
#define IOCTL_IDE_PASS_THROUGH 0x0004D028u
#define IOCTL_ATA_PASS_THROUGH 0x0004D02Cu
#define IOCTL_STORAGE_QUERY_PROPERTY 0x002D1400u

#define ATA_FLAGS_DATA_IN 0x02u
#define SCSI_IOCTL_DATA_OUT 0u
#define SCSI_IOCTL_DATA_IN 1u
#define SCSI_IOCTL_DATA_UNSPECIFIED 2u

typedef struct _IDEREGS {
  BYTE bFeaturesReg;
  BYTE bSectorCountReg;
  BYTE bSectorNumberReg;
  BYTE bCylLowReg;
  BYTE bCylHighReg;
  BYTE bDriveHeadReg;
  BYTE bCommandReg;
  BYTE bReserved;
} IDEREGS;

typedef struct _ATA_PASS_THROUGH_EX {
  USHORT Length;
  USHORT AtaFlags;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR ReservedAsUchar;
  ULONG DataTransferLength;
  ULONG TimeOutValue;
  ULONG ReservedAsUlong;
  ULONG_PTR DataBufferOffset;
  UCHAR PreviousTaskFile[8];
  UCHAR CurrentTaskFile[8];
} ATA_PASS_THROUGH_EX;

typedef struct _SCSI_PASS_THROUGH {
  USHORT Length;
  UCHAR ScsiStatus;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR CdbLength;
  UCHAR SenseInfoLength;
  UCHAR DataIn;
  ULONG DataTransferLength;
  ULONG TimeOutValue;
  ULONG_PTR DataBufferOffset;
  ULONG SenseInfoOffset;
  UCHAR Cdb[16];
} SCSI_PASS_THROUGH;

typedef enum _STORAGE_PROPERTY_ID {
  StorageDeviceProperty = 0,
  // Windows 10 and later: a block of the drive's own protocol (NVMe).
  StorageAdapterProtocolSpecificProperty = 49,
  StorageDeviceProtocolSpecificProperty = 50
} STORAGE_PROPERTY_ID;
typedef enum _STORAGE_QUERY_TYPE { PropertyStandardQuery = 0 } STORAGE_QUERY_TYPE;
typedef enum _STORAGE_BUS_TYPE {
  BusTypeUnknown = 0,
  BusTypeScsi = 1,
  BusTypeAtapi = 2,
  BusTypeAta = 3,
  BusTypeFibre = 6,
  BusTypeUsb = 7,
  BusTypeiScsi = 9,
  BusTypeSas = 10,
  BusTypeSata = 11,
  BusTypeNvme = 17
} STORAGE_BUS_TYPE;

typedef struct _STORAGE_PROPERTY_QUERY {
  STORAGE_PROPERTY_ID PropertyId;
  STORAGE_QUERY_TYPE QueryType;
  UCHAR AdditionalParameters[1];
} STORAGE_PROPERTY_QUERY;

typedef struct _STORAGE_DEVICE_DESCRIPTOR {
  ULONG Version;
  ULONG Size;
  UCHAR DeviceType;
  UCHAR DeviceTypeModifier;
  BOOLEAN RemovableMedia;
  BOOLEAN CommandQueueing;
  ULONG VendorIdOffset;
  ULONG ProductIdOffset;
  ULONG ProductRevisionOffset;
  ULONG SerialNumberOffset;
  STORAGE_BUS_TYPE BusType;
  ULONG RawPropertiesLength;
  UCHAR RawDeviceProperties[1];
} STORAGE_DEVICE_DESCRIPTOR;

// The protocol-specific queries of Windows 10 for NVMe drives: Identify
// blocks and log pages, asked for in the query's AdditionalParameters and
// answered after a STORAGE_PROTOCOL_DATA_DESCRIPTOR.
typedef enum _STORAGE_PROTOCOL_TYPE { ProtocolTypeNvme = 3 } STORAGE_PROTOCOL_TYPE;
typedef enum _STORAGE_PROTOCOL_NVME_DATA_TYPE {
  NVMeDataTypeIdentify = 1,
  NVMeDataTypeLogPage = 2
} STORAGE_PROTOCOL_NVME_DATA_TYPE;

typedef struct _STORAGE_PROTOCOL_SPECIFIC_DATA {
  STORAGE_PROTOCOL_TYPE ProtocolType;
  DWORD DataType;
  DWORD ProtocolDataRequestValue;
  DWORD ProtocolDataRequestSubValue;
  DWORD ProtocolDataOffset;
  DWORD ProtocolDataLength;
  DWORD FixedProtocolReturnData;
  DWORD ProtocolDataRequestSubValue2;
  DWORD ProtocolDataRequestSubValue3;
  DWORD ProtocolDataRequestSubValue4;
} STORAGE_PROTOCOL_SPECIFIC_DATA;

typedef struct _STORAGE_PROTOCOL_DATA_DESCRIPTOR {
  DWORD Version;
  DWORD Size;
  STORAGE_PROTOCOL_SPECIFIC_DATA ProtocolSpecificData;
} STORAGE_PROTOCOL_DATA_DESCRIPTOR;

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXA;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

// A folder entry as FindFirstFileA lists it. No pointer: one layout for
// 32-bit and 64-bit Windows.
#define MAX_PATH 260
typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;  // the reparse tag, with FILE_ATTRIBUTE_REPARSE_POINT
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

// Console input records: only key events are ever produced here.
#define KEY_EVENT 0x0001
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RMENU 0xA5

typedef struct _KEY_EVENT_RECORD {
  BOOL bKeyDown;
  WORD wRepeatCount;
  WORD wVirtualKeyCode;
  WORD wVirtualScanCode;
  union {
    WCHAR UnicodeChar;
    CHAR AsciiChar;
  } uChar;
  DWORD dwControlKeyState;
} KEY_EVENT_RECORD;

typedef struct _INPUT_RECORD {
  WORD EventType;
  union {
    KEY_EVENT_RECORD KeyEvent;
  } Event;
} INPUT_RECORD;

#ifdef __cplusplus
extern "C" {
#endif

// Files and devices. "\\.\PhysicalDriveN" opens a disk (with access 0
// its device node alone, for the storage query), "CONIN$" the console's
// input (the controlling terminal). Any other name is a file of the
// file system, opened as Windows opens one: without waiting (a FIFO returns
// at once) and, with FILE_FLAG_OPEN_REPARSE_POINT, never through a symbolic
// link. Such a link cannot be opened as itself here, so it fails with
// ERROR_CANT_ACCESS_FILE; a folder fails with ERROR_ACCESS_DENIED, as on
// Windows.
HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer,
                     DWORD inLength, LPVOID outBuffer, DWORD outLength,
                     LPDWORD bytesReturned, LPOVERLAPPED overlapped);

// The kind of file behind a handle: FILE_TYPE_DISK for a regular file, a
// folder or a block device, FILE_TYPE_CHAR, FILE_TYPE_PIPE (a FIFO, a socket).
DWORD GetFileType(HANDLE file);
// Its attributes and size; a device, FIFO or socket shows
// FILE_ATTRIBUTE_DEVICE.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
// The attributes of a name, a symbolic link's own (FILE_ATTRIBUTE_REPARSE_POINT);
// INVALID_FILE_ATTRIBUTES when there is no such name.
DWORD GetFileAttributesA(LPCSTR fileName);
// Ends the file at the handle's current position.
BOOL SetEndOfFile(HANDLE file);
// The folder entry of a name, as GetFileAttributesA sees it (a symbolic
// link's own, its tag IO_REPARSE_TAG_SYMLINK; nothing else is a reparse
// point here), and a search handle for FindClose. The name is taken as it
// is, no wildcard matched. INVALID_HANDLE_VALUE when there is no such name.
HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA found);
BOOL FindClose(HANDLE search);

DWORD GetLastError(void);
void SetLastError(DWORD code);

// The target of an MS-DOS device name: "PhysicalDriveN" for each drive the
// stand-in numbers (see OpenLinuxDrive), as "\\Device\\HarddiskN\\DR0";
// 0 with ERROR_FILE_NOT_FOUND for any other name.
DWORD QueryDosDeviceA(LPCSTR deviceName, LPSTR targetPath, DWORD room);

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType,
                    DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);

// Reports Windows 10.0: the system the stand-in answers like.
BOOL GetVersionExA(LPOSVERSIONINFOA info);

// The handles of the standard streams: input, output and error, as their
// descriptors 0, 1 and 2. GetConsoleMode answers for them whether the
// stream is a terminal.
#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
HANDLE GetStdHandle(DWORD which);

// Console input over the terminal.
BOOL GetConsoleMode(HANDLE console, LPDWORD mode);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL GetNumberOfConsoleInputEvents(HANDLE console, LPDWORD count);
BOOL PeekConsoleInputA(HANDLE console, INPUT_RECORD* buffer, DWORD length,
                       LPDWORD read);
BOOL ReadConsoleInputA(HANDLE console, INPUT_RECORD* buffer, DWORD length,
                       LPDWORD read);

// Waiting, and Ctrl-C: a handler added with SetConsoleCtrlHandler is called
// with CTRL_C_EVENT when the process gets SIGINT (CTRL_BREAK_EVENT for
// SIGTERM) until it is removed; the signals then end the process again.
#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
typedef BOOL (*PHANDLER_ROUTINE)(DWORD controlType);
void Sleep(DWORD milliseconds);
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

// Opens a file with the desktop's default viewer; a result of 32 or less is
// a failure code, as the Windows shell returns it.
HINSTANCE ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file,
                        LPCSTR parameters, LPCSTR directory, INT showCommand);

// The C library's descriptors over file handles, as Windows' runtime has
// them: the descriptor takes over the handle (and _O_APPEND makes every
// write go to the end), a stream takes over the descriptor.
int _open_osfhandle(intptr_t handle, int flags);
FILE* _fdopen(int descriptor, const char* mode);
int _close(int descriptor);

#ifdef __cplusplus
}
#endif
