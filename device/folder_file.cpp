#include "device/folder_file.h"

#include <stddef.h>
#include <stdint.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "device/platform.h"

// The records GetFileInformationByHandle and FindFirstFileA fill hold no
// pointer: one layout each for 32-bit and 64-bit Windows. The values the
// checks below rely on.
static_assert(sizeof(BY_HANDLE_FILE_INFORMATION) == 52 &&
                  offsetof(BY_HANDLE_FILE_INFORMATION, dwFileAttributes) == 0 &&
                  offsetof(BY_HANDLE_FILE_INFORMATION, ftLastWriteTime) == 20 &&
                  offsetof(BY_HANDLE_FILE_INFORMATION, dwVolumeSerialNumber) == 28 &&
                  offsetof(BY_HANDLE_FILE_INFORMATION, nFileSizeLow) == 36 &&
                  offsetof(BY_HANDLE_FILE_INFORMATION, nNumberOfLinks) == 40 &&
                  offsetof(BY_HANDLE_FILE_INFORMATION, nFileIndexHigh) == 44 &&
                  offsetof(BY_HANDLE_FILE_INFORMATION, nFileIndexLow) == 48,
              "BY_HANDLE_FILE_INFORMATION (both layouts)");
// A folder entry is the one place every system the program runs on gives a
// file's reparse tag (GetFileInformationByHandleEx begins with Vista): its
// dwReserved0, when the entry's attributes show a reparse point.
static_assert(sizeof(WIN32_FIND_DATAA) == 320 && MAX_PATH == 260 &&
                  offsetof(WIN32_FIND_DATAA, dwFileAttributes) == 0 &&
                  offsetof(WIN32_FIND_DATAA, nFileSizeLow) == 32 &&
                  offsetof(WIN32_FIND_DATAA, dwReserved0) == 36 &&
                  offsetof(WIN32_FIND_DATAA, cFileName) == 44 &&
                  offsetof(WIN32_FIND_DATAA, cAlternateFileName) == 304,
              "WIN32_FIND_DATAA (both layouts)");
// Bit 29 of a tag marks a name surrogate, whatever the tag's owner; the tags
// a link or a junction carries have it, those of files that hold their own
// data do not.
static_assert(IsReparseTagNameSurrogate(0x20000000u) && !IsReparseTagNameSurrogate(0xDFFFFFFFu) &&
                  IO_REPARSE_TAG_MOUNT_POINT == 0xA0000003u &&
                  IO_REPARSE_TAG_SYMLINK == 0xA000000Cu && IO_REPARSE_TAG_DEDUP == 0x80000013u &&
                  IO_REPARSE_TAG_WOF == 0x80000017u && IO_REPARSE_TAG_CLOUD_7 == 0x9000701Au,
              "reparse tags and their name-surrogate bit");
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

// Every file is opened for reading and writing, shared with readers and
// writers; flags FILE_FLAG_OPEN_REPARSE_POINT opens a reparse point itself.
HANDLE OpenName(const char* name, DWORD disposition, DWORD flags) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     NULL, disposition, FILE_ATTRIBUTE_NORMAL | flags, NULL);
}

// Whether the reparse point of that name holds the file's own data, by the
// tag of its folder entry: one without the name-surrogate bit. A name whose
// entry cannot be read, or no longer shows a reparse point, is taken as one
// that stands for another file.
bool HoldsItsOwnData(const char* name) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(name, &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         !IsReparseTagNameSurrogate(entry.dwReserved0);
}

// What makes a name that is there no regular file: a folder, a device.
const DWORD kNotRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;

// What the attributes of name make it: a link (a reparse point that stands
// for another file, its own attributes seen, not its target's), a folder or
// a device, or none of these. The tag is asked for only of a reparse point.
FolderFileFailure FailureOfAttributes(const char* name, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !HoldsItsOwnData(name)) return FolderFileLink;
  if (attributes & kNotRegular) return FolderFileNotRegular;
  return FolderFileOpened;
}

// A handle's file: a regular file of a disk, not a pipe or a character
// device (a console, NUL), and by its attributes no link, folder or device.
// What the system says of it goes to *information.
FolderFileFailure FailureOfHandle(const char* name, HANDLE file,
                                  BY_HANDLE_FILE_INFORMATION* information) {
  if (GetFileType(file) != FILE_TYPE_DISK) return FolderFileNotRegular;
  if (!GetFileInformationByHandle(file, information)) return FolderFileNotRegular;
  return FailureOfAttributes(name, information->dwFileAttributes);
}

// Why the open of a name failed: the name seen without following it (a
// folder, or a link the system would not open) tells more than the code.
FolderFileFailure FailureOfOpen(const char* name, DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND) return FolderFileAbsent;
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    FolderFileFailure failure = FailureOfAttributes(name, attributes);
    if (failure != FolderFileOpened) return failure;
  }
  return error == ERROR_ACCESS_DENIED ? FolderFileAccessDenied : FolderFileSystemError;
}

FILE* Refuse(FolderFileRefusal* refusal, FolderFileFailure failure, DWORD error) {
  *refusal = {failure, error};
  return NULL;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// A reparse point that holds its own data, checked through the handle that
// opened it as itself, opened again as the system opens the name, so that
// the filter owning it serves the file: through the first handle a cloud
// file's placeholder or a deduplicated file's stub would be read and written
// bare, past the filter. The second open must reach the file checked (the
// same volume and index): on Windows the first handle, which shares no
// deletion, keeps the file from being renamed or removed meanwhile; a name
// changed in between all the same is refused as a link. The checked handle
// is closed either way; the new one is returned, or INVALID_HANDLE_VALUE
// with *refusal set.
HANDLE OpenThroughItsFilter(const char* name, HANDLE checked,
                            const BY_HANDLE_FILE_INFORMATION& seen, FolderFileRefusal* refusal) {
  HANDLE file = OpenName(name, OPEN_EXISTING, 0);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    CloseHandle(checked);
    Refuse(refusal, FailureOfOpen(name, error), error);
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION reached;
  const bool same = GetFileInformationByHandle(file, &reached) && SameFile(reached, seen);
  CloseHandle(checked);
  if (same) return file;
  CloseHandle(file);
  Refuse(refusal, FolderFileLink, 0);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

FILE* OpenFolderFile(const char* name, FolderFileMode mode, FolderFileRefusal* refusal) {
  const ModeOpen& open = kModeOpens[mode];
  // The link itself is opened, never its target; opening a FIFO or a device
  // returns at once.
  HANDLE file = OpenName(name, open.disposition, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return Refuse(refusal, FailureOfOpen(name, error), error);
  }
  BY_HANDLE_FILE_INFORMATION information;
  const FolderFileFailure failure = FailureOfHandle(name, file, &information);
  if (failure != FolderFileOpened) {
    CloseHandle(file);
    return Refuse(refusal, failure, 0);
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    file = OpenThroughItsFilter(name, file, information, refusal);
    if (file == INVALID_HANDLE_VALUE) return NULL;
  }
  if (mode == FolderFileCreate && !SetEndOfFile(file)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    return Refuse(refusal, FolderFileSystemError, error);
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
