// The files a run reads and writes: the report "drevix.txt" and the dump
// files, each a regular file of the current folder. None is opened through a
// symbolic link, a junction or any other reparse point that stands for
// another file (a name surrogate), and a name that holds a folder, a FIFO or
// a device is refused at once: nothing is read from or written to it, and
// opening it never waits. A reparse point that holds the file's own data (a
// cloud file kept on demand, as OneDrive keeps a synced folder's files, a
// deduplicated or WIM-backed file) is the user's file all the same: it is
// read and written through the filter of the system that serves it.
#pragma once

#include <stdio.h>

// How a file is opened, each as the C library's fopen mode of that name.
enum FolderFileMode {
  FolderFileAppend,  // "a+b": created when absent, every write at its end
  FolderFileUpdate,  // "r+b": must be there, read and written
  FolderFileCreate   // "w+b": created when absent, emptied when there
};

// Why a file was not opened.
enum FolderFileFailure {
  FolderFileOpened,        // it was
  FolderFileAbsent,        // there is no such file (FolderFileUpdate)
  FolderFileLink,          // a symbolic link, a junction, another name surrogate
  FolderFileNotRegular,    // a folder, a FIFO, a device
  FolderFileAccessDenied,  // this user may not open it so, or not create it
  FolderFileSystemError    // any other failure of the system
};

// The system's last-error codes a refusal can carry that the run explains in
// words, with the values Windows gives them.
enum FolderFileError {
  FileErrorNotFound = 2,
  FileErrorTooManyOpen = 4,
  FileErrorAccessDenied = 5,
  FileErrorSharingViolation = 32,
  FileErrorDiskFull = 112
};

struct FolderFileRefusal {
  FolderFileFailure failure;
  unsigned long error;  // the system's last-error code, 0 when there is none
};

// Opens name in the current folder as a buffered stream in that mode, or
// returns NULL with the reason in *refusal (which is set either way). A
// FolderFileCreate file is emptied only once it is known to be a regular
// file. Before the stream exists nothing of the file is read or written.
FILE* OpenFolderFile(const char* name, FolderFileMode mode, FolderFileRefusal* refusal);
