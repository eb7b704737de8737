// Files of the file system behind the stand-in's handles, and the C
// library's descriptors and streams over them, as the Windows calls and its
// runtime give them: an open never waits, a symbolic link is seen as a
// reparse point (tagged IO_REPARSE_TAG_SYMLINK in its folder entry), a folder
// is no file to open.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "standin/standin_parts.h"

namespace {

struct DispositionFlags {
  DWORD disposition;
  int flags;
};
const DispositionFlags kDispositions[] = {
    {CREATE_NEW, O_CREAT | O_EXCL},   {CREATE_ALWAYS, O_CREAT | O_TRUNC},
    {OPEN_EXISTING, 0},               {OPEN_ALWAYS, O_CREAT},
    {TRUNCATE_EXISTING, O_TRUNC},
};

int AccessFlags(DWORD access) {
  const bool reads = (access & GENERIC_READ) != 0, writes = (access & GENERIC_WRITE) != 0;
  return reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
}

// The Windows attributes of a Linux file: a symbolic link is a reparse point,
// and what Windows has no file for (devices, FIFOs, sockets) a device.
DWORD AttributesOfMode(mode_t mode) {
  if (S_ISLNK(mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
  if (S_ISDIR(mode)) return FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISREG(mode)) return FILE_ATTRIBUTE_NORMAL;
  return FILE_ATTRIBUTE_DEVICE;
}

// Seconds and nanoseconds since 1970 as 100-nanosecond steps since 1601.
FILETIME FileTimeOf(const struct timespec& at) {
  const uint64_t steps = (static_cast<uint64_t>(at.tv_sec) + 11644473600u) * 10000000u +
                         static_cast<uint64_t>(at.tv_nsec) / 100u;
  return {static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
}

// The descriptor of a file handle, or -1 with ERROR_INVALID_HANDLE set.
int FileDescriptor(HANDLE file) {
  int fd = HandleDescriptor(file, HandleFile);
  if (fd < 0) SetLastError(ERROR_INVALID_HANDLE);
  return fd;
}

// What the open of each file handle saw (one fstat): the stand-in moves no
// handle's position (a handle is only asked about, emptied, and turned into
// a descriptor), so the type, size and times it saw answer the questions
// asked before the handle is emptied or closed, and the file's status flags
// need no change for a regular file, where O_NONBLOCK does nothing.
struct SeenFile {
  bool used;
  int fd;
  struct stat seen;
  bool emptied;  // since the fstat: its type holds, not its size and times
};
enum { SeenFileRoom = 16 };
SeenFile seenFiles[SeenFileRoom];

SeenFile* SeenFileOf(int fd) {
  for (SeenFile& file : seenFiles)
    if (file.used && file.fd == fd) return &file;
  return NULL;
}

SeenFile* FreeSeenFile() {
  for (SeenFile& file : seenFiles)
    if (!file.used) return &file;
  return NULL;
}

void Forget(int fd) {
  if (SeenFile* file = SeenFileOf(fd)) file->used = false;
}

// The status of the file open as fd: what its open saw, or fstat's answer.
// typeOnly: only the type is wanted, which no change to the file alters.
bool StatusOf(int fd, struct stat* status, bool typeOnly) {
  const SeenFile* file = SeenFileOf(fd);
  if (file && (typeOnly || !file->emptied)) {
    *status = file->seen;
    return true;
  }
  return fstat(fd, status) == 0;
}

}  // namespace

int OpenPlainFile(const char* fileName, DWORD access, DWORD disposition, DWORD flags,
                  DWORD* error) {
  int how = -1;
  for (const DispositionFlags& entry : kDispositions)
    if (entry.disposition == disposition) how = entry.flags;
  if (how < 0) {
    *error = ERROR_INVALID_PARAMETER;
    return -1;
  }
  // Windows opens a FIFO without waiting for the other end; reads and writes
  // on the handle wait again once it becomes a descriptor (_open_osfhandle).
  how |= AccessFlags(access) | O_NONBLOCK;
  if (flags & FILE_FLAG_OPEN_REPARSE_POINT) how |= O_NOFOLLOW;
  int fd = open(fileName, how, 0666);
  if (fd < 0) {
    *error = WindowsErrorFromErrno(errno);
    return fd;
  }
  if (SeenFile* free = FreeSeenFile()) {
    free->fd = fd;
    free->emptied = false;
    free->used = fstat(fd, &free->seen) == 0;
  }
  return fd;
}

void ClosePlainFile(int fd) {
  Forget(fd);
  close(fd);
}

extern "C" {

DWORD GetFileType(HANDLE file) {
  int fd = FileDescriptor(file);
  struct stat info;
  if (fd < 0 || !StatusOf(fd, &info, true)) return FILE_TYPE_UNKNOWN;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISBLK(info.st_mode))
    return FILE_TYPE_DISK;
  if (S_ISCHR(info.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  int fd = FileDescriptor(file);
  struct stat info;
  if (fd < 0) return FALSE;
  if (!StatusOf(fd, &info, false)) {
    SetLastError(WindowsErrorFromErrno(errno));
    return FALSE;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const uint64_t index = static_cast<uint64_t>(info.st_ino);
  *information = {AttributesOfMode(info.st_mode), FileTimeOf(info.st_ctim),
                  FileTimeOf(info.st_atim), FileTimeOf(info.st_mtim),
                  static_cast<DWORD>(info.st_dev), static_cast<DWORD>(size >> 32),
                  static_cast<DWORD>(size), static_cast<DWORD>(info.st_nlink),
                  static_cast<DWORD>(index >> 32), static_cast<DWORD>(index)};
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
  struct stat info;
  if (lstat(fileName, &info) != 0) {
    SetLastError(WindowsErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOfMode(info.st_mode);
}

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA found) {
  struct stat info;
  if (lstat(fileName, &info) != 0) {
    SetLastError(WindowsErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE search = AddHandle(HandleSearch, -1);
  if (!search) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  // Windows lists a folder, a link or a device with no size.
  const uint64_t size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
  const char* slash = strrchr(fileName, '/');
  *found = {};
  found->dwFileAttributes = AttributesOfMode(info.st_mode);
  found->ftCreationTime = FileTimeOf(info.st_ctim);
  found->ftLastAccessTime = FileTimeOf(info.st_atim);
  found->ftLastWriteTime = FileTimeOf(info.st_mtim);
  found->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  found->nFileSizeLow = static_cast<DWORD>(size);
  found->dwReserved0 = S_ISLNK(info.st_mode) ? IO_REPARSE_TAG_SYMLINK : 0;
  snprintf(found->cFileName, sizeof found->cFileName, "%s", slash ? slash + 1 : fileName);
  return search;
}

BOOL FindClose(HANDLE search) {
  if (!HandleIsOfKind(search, HandleSearch)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  RemoveHandle(search);
  return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
  int fd = FileDescriptor(file);
  if (fd < 0) return FALSE;
  // A handle whose open was seen is still at its start: it is emptied, and
  // an empty one (a file the open created) is left as it is.
  SeenFile* seenAtOpen = SeenFileOf(fd);
  const off_t at = seenAtOpen ? 0 : lseek(fd, 0, SEEK_CUR);
  const bool empty = seenAtOpen && !seenAtOpen->emptied && seenAtOpen->seen.st_size == 0;
  if (seenAtOpen) seenAtOpen->emptied = true;
  if (at < 0 || (!empty && ftruncate(fd, at) != 0)) {
    SetLastError(WindowsErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

int _open_osfhandle(intptr_t handle, int flags) {
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  int fd = HandleDescriptor(file, HandleFile);
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  // Reads and writes wait as on Windows (O_NONBLOCK off); appending as the
  // runtime's _O_APPEND does, every write at the end. F_SETFL sets just
  // these status flags (and O_ASYNC, O_DIRECT and O_NOATIME, never set on
  // these files), so the others need not be read first. A regular file
  // seen at its open, not to append to, needs neither.
  struct stat status;
  const bool regular = SeenFileOf(fd) && StatusOf(fd, &status, true) && S_ISREG(status.st_mode);
  if ((!regular || (flags & _O_APPEND)) &&
      fcntl(fd, F_SETFL, flags & _O_APPEND ? O_APPEND : 0) != 0)
    return -1;
  Forget(fd);
  RemoveHandle(file);
  return fd;
}

FILE* _fdopen(int descriptor, const char* mode) { return fdopen(descriptor, mode); }

int _close(int descriptor) { return close(descriptor); }

}  // extern "C"
