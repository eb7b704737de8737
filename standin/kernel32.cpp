// The kernel services of the stand-in: handles, last-error codes, memory and
// the system version. Drives, the console and files are opened by name, as on
// Windows, and each kind keeps its own descriptor behind the handle.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <initializer_list>

#include "standin/standin_parts.h"

namespace {

// The standard streams' handles lie below the table's.
enum { HandleSlots = 16, HandleBase = 0x100, AllocationSlots = 16, StandardHandleBase = 0x80 };

struct HandleSlot {
  int kind;  // 0 when free
  int fd;
};
HandleSlot handles[HandleSlots];

struct Allocation {
  void* address;
  size_t size;
};
Allocation allocations[AllocationSlots];

thread_local DWORD lastError = ERROR_SUCCESS;

// Gives back what a handle of this kind holds: a drive's descriptor to the
// disks kept open, a file's and the console's closed.
void CloseDescriptor(HandleKind kind, int fd) {
  if (kind == HandleConsole)
    CloseConsoleInput(fd);
  else if (kind == HandleDrive)
    CloseLinuxDrive(fd);
  else
    ClosePlainFile(fd);
}

HandleSlot* SlotOf(HANDLE handle) {
  intptr_t index = reinterpret_cast<intptr_t>(handle) - HandleBase;
  if (index < 0 || index >= HandleSlots || handles[index].kind == 0) return NULL;
  return &handles[index];
}

}  // namespace

HANDLE AddHandle(HandleKind kind, int fd) {
  for (int i = 0; i < HandleSlots; i++) {
    if (handles[i].kind != 0) continue;
    handles[i] = {kind, fd};
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(HandleBase + i));
  }
  return NULL;
}

int HandleDescriptor(HANDLE handle, HandleKind kind) {
  return HandleIsOfKind(handle, kind) ? SlotOf(handle)->fd : -1;
}

bool HandleIsOfKind(HANDLE handle, HandleKind kind) {
  HandleSlot* slot = SlotOf(handle);
  return slot && slot->kind == kind;
}

void RemoveHandle(HANDLE handle) {
  if (HandleSlot* slot = SlotOf(handle)) *slot = {0, -1};
}

int StandardStreamDescriptor(HANDLE handle) {
  const intptr_t fd = reinterpret_cast<intptr_t>(handle) - StandardHandleBase;
  return fd >= STDIN_FILENO && fd <= STDERR_FILENO ? static_cast<int>(fd) : -1;
}

DWORD WindowsErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: case ENXIO: case ENODEV: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // A folder opened as a file, a symbolic link not followed, a full disk.
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ELOOP: return ERROR_CANT_ACCESS_FILE;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case EACCES: case EPERM: case EROFS: return ERROR_ACCESS_DENIED;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTTY: case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ENOMEDIUM: case EBUSY: return ERROR_NOT_READY;
    case ETIMEDOUT: return ERROR_SEM_TIMEOUT;
    default: return ERROR_IO_DEVICE;
  }
}

extern "C" {

DWORD GetLastError(void) { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

HANDLE GetStdHandle(DWORD which) {
  // STD_INPUT_HANDLE, STD_OUTPUT_HANDLE and STD_ERROR_HANDLE count down.
  const DWORD fd = STD_INPUT_HANDLE - which;
  if (fd > STDERR_FILENO) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(StandardHandleBase + fd));
}

DWORD QueryDosDeviceA(LPCSTR deviceName, LPSTR targetPath, DWORD room) {
  const char prefix[] = "PhysicalDrive";
  const size_t prefixLength = sizeof prefix - 1;
  if (!deviceName || strncmp(deviceName, prefix, prefixLength) != 0 ||
      !LinuxDriveExists(deviceName + prefixLength)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  char target[64];
  int length = snprintf(target, sizeof target, "\\Device\\Harddisk%s\\DR0",
                        deviceName + prefixLength);
  // The target and the empty string that ends the list.
  const DWORD needed = static_cast<DWORD>(length) + 2;
  if (!targetPath || room < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(targetPath, target, static_cast<size_t>(length) + 1);
  targetPath[length + 1] = '\0';
  return needed;
}

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD flags, HANDLE) {
  DWORD error = ERROR_FILE_NOT_FOUND;
  int fd = -1;
  HandleKind kind = HandleDrive;
  if (strcmp(fileName, "CONIN$") == 0) {
    kind = HandleConsole;
    fd = OpenConsoleInput(&error);
  } else if (strncmp(fileName, DrivePathPrefix, strlen(DrivePathPrefix)) == 0) {
    fd = OpenLinuxDrive(fileName + strlen(DrivePathPrefix), access, &error);
  } else {
    kind = HandleFile;
    fd = OpenPlainFile(fileName, access, disposition, flags, &error);
  }
  if (fd < 0) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = AddHandle(kind, fd);
  if (!handle) {
    CloseDescriptor(kind, fd);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

BOOL CloseHandle(HANDLE handle) {
  // A search is ended by FindClose alone.
  for (HandleKind kind : {HandleDrive, HandleFile, HandleConsole}) {
    if (!HandleIsOfKind(handle, kind)) continue;
    CloseDescriptor(kind, HandleDescriptor(handle, kind));
    RemoveHandle(handle);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer,
                     DWORD inLength, LPVOID outBuffer, DWORD outLength,
                     LPDWORD bytesReturned, LPOVERLAPPED) {
  int fd = HandleDescriptor(device, HandleDrive);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD returned = 0;
  BOOL ok = LinuxDriveControl(fd, controlCode, inBuffer, inLength, outBuffer,
                              outLength, &returned);
  if (bytesReturned) *bytesReturned = returned;
  return ok;
}

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType,
                    DWORD protect) {
  if (address || size == 0 || !(allocationType & MEM_COMMIT) ||
      protect != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  for (Allocation& slot : allocations) {
    if (slot.address) continue;
    // Anonymous pages: page-aligned and zero-filled, as Windows commits them.
    void* pages = mmap(NULL, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) break;
    slot = {pages, size};
    return pages;
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return NULL;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  for (Allocation& slot : allocations) {
    if (!address || slot.address != address) continue;
    if (size != 0 || freeType != MEM_RELEASE) break;
    munmap(slot.address, slot.size);
    slot = {NULL, 0};
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memset(info, 0, size);
  info->dwOSVersionInfoSize = size;
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 19045;
  info->dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT
  return TRUE;
}

}  // extern "C"
