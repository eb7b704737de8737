#include "device/folder_file.h"

#include <stddef.h>
#include <stdint.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "device/platform.h"

// The record GetFileInformationByHandle fills holds no pointer: one layout
// for 32-bit and 64-bit Windows. The values the checks below rely on.
static_assert(sizeof(BY_HANDLE_FILE_INFORMATION) == 52 &&
                  offsetof(BY_HANDLE_FILE_INFORMATION, dwFileAttributes) == 0 &&
                  offsetof(BY_HANDLE_FILE_INFORMATION, ftLastWriteTime) == 20 &&
                  offsetof(BY_HANDLE_FILE_INFORMATION, nFileSizeLow) == 36 &&
                  offsetof(BY_HANDLE_FILE_INFORMATION, nNumberOfLinks) == 40 &&
                  offsetof(BY_HANDLE_FILE_INFORMATION, nFileIndexLow) == 48,
              "BY_HANDLE_FILE_INFORMATION (both layouts)");
static_assert(FILE_FLAG_OPEN_REPARSE_POINT == 0x00200000 && FILE_ATTRIBUTE_DIRECTORY == 0x10 &&
                  FILE_ATTRIBUTE_DEVICE == 0x40 && FILE_ATTRIBUTE_NORMAL == 0x80 &&
                  FILE_ATTRIBUTE_REPARSE_POINT == 0x400 && FILE_TYPE_DISK == 1 &&
                  OPEN_EXISTING == 3 && OPEN_ALWAYS == 4 && _O_APPEND == 8,
              "file open flags, attributes and types");
static_assert(FileErrorNotFound == ERROR_FILE_NOT_FOUND &&
                  FileErrorTooManyOpen == ERROR_TOO_MANY_OPEN_FILES &&
                  FileErrorAccessDenied == ERROR_ACCESS_DENIED &&
                  FileErrorSharingViolation == ERROR_SHARING_VIOLATION &&
                  FileErrorDiskFull == ERROR_DISK_FULL,
              "the file error codes are the system's");

namespace {

// Each mode as the C library's fopen opens a file for it, except that no
// open empties a file: a "w+b" file is emptied once it has been checked.
struct ModeOpen {
  DWORD disposition;
  int descriptorFlags;  // for _open_osfhandle
  const char* streamMode;
};
const ModeOpen kModeOpens[] = {
    {OPEN_ALWAYS, _O_APPEND, "a+b"},  // FolderFileAppend
    {OPEN_EXISTING, 0, "r+b"},        // FolderFileUpdate
    {OPEN_ALWAYS, 0, "w+b"},          // FolderFileCreate
};

// What makes a name that is there no regular file: a link (a reparse point,
// its own attributes seen, not its target's), a folder, a device.
const DWORD kNotRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;

FolderFileFailure FailureOfAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FolderFileLink;
  if (attributes & kNotRegular) return FolderFileNotRegular;
  return FolderFileOpened;
}

// A handle's file: a regular file of a disk, not a pipe or a character
// device (a console, NUL), and by its attributes no link, folder or device.
FolderFileFailure FailureOfHandle(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) return FolderFileNotRegular;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return FolderFileNotRegular;
  return FailureOfAttributes(information.dwFileAttributes);
}

// Why the open of a name failed: the name seen without following it (a
// folder, or a link the system would not open) tells more than the code.
FolderFileFailure FailureOfOpen(const char* name, DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND) return FolderFileAbsent;
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    FolderFileFailure failure = FailureOfAttributes(attributes);
    if (failure != FolderFileOpened) return failure;
  }
  return error == ERROR_ACCESS_DENIED ? FolderFileAccessDenied : FolderFileSystemError;
}

FILE* Refuse(FolderFileRefusal* refusal, FolderFileFailure failure, DWORD error) {
  *refusal = {failure, error};
  return NULL;
}

}  // namespace

FILE* OpenFolderFile(const char* name, FolderFileMode mode, FolderFileRefusal* refusal) {
  const ModeOpen& open = kModeOpens[mode];
  // The link itself is opened, never its target; opening a FIFO or a device
  // returns at once.
  HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, open.disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return Refuse(refusal, FailureOfOpen(name, error), error);
  }
  FolderFileFailure failure = FailureOfHandle(file);
  DWORD error = 0;
  if (failure == FolderFileOpened && mode == FolderFileCreate && !SetEndOfFile(file)) {
    error = GetLastError();
    failure = FolderFileSystemError;
  }
  if (failure != FolderFileOpened) {
    CloseHandle(file);
    return Refuse(refusal, failure, error);
  }
  // From here the descriptor owns the handle, and the stream the descriptor.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), open.descriptorFlags);
  if (descriptor < 0) {
    CloseHandle(file);
    return Refuse(refusal, FolderFileSystemError, 0);
  }
  FILE* stream = _fdopen(descriptor, open.streamMode);
  if (!stream) {
    _close(descriptor);
    return Refuse(refusal, FolderFileSystemError, 0);
  }
  *refusal = {FolderFileOpened, 0};
  return stream;
}
