// The Linux stand-in's files, as the Windows calls give them: an open never
// waits (a FIFO opened only for reading returns at once), a symbolic link is
// seen as a reparse point (in its folder entry with the tag of one) and not
// followed, a folder is no file, and the descriptor made from a handle waits
// again and appends when asked.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "standin/win32_api.h"
#include "tests/test_support.h"

namespace {

HANDLE OpenFile(const char* name, DWORD access, DWORD disposition, DWORD flags) {
  return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, disposition, flags,
                     NULL);
}

TEST(StandinFiles, FileKindsAsWindowsShowsThem) {
  WorkingFolder folder;
  WriteWholeFile("regular", "bytes");
  mkfifo("fifo", 0666);
  mkdir("folder", 0777);
  symlink("regular", "link");
  const bool device = mknod("null", S_IFCHR | 0666, makedev(1, 3)) == 0;
  struct Case {
    const char* name;
    DWORD attributes;  // GetFileAttributesA
    DWORD openError;   // 0: opens as itself, then GetFileType gives type
    DWORD type;
    DWORD handleAttributes;  // GetFileInformationByHandle
    DWORD tag;               // FindFirstFileA's dwReserved0
    DWORD size;              // and nFileSizeLow
  } cases[] = {
      {"regular", FILE_ATTRIBUTE_NORMAL, 0, FILE_TYPE_DISK, FILE_ATTRIBUTE_NORMAL, 0, 5},
      {"fifo", FILE_ATTRIBUTE_DEVICE, 0, FILE_TYPE_PIPE, FILE_ATTRIBUTE_DEVICE, 0, 0},
      {"null", FILE_ATTRIBUTE_DEVICE, 0, FILE_TYPE_CHAR, FILE_ATTRIBUTE_DEVICE, 0, 0},
      {"folder", FILE_ATTRIBUTE_DIRECTORY, ERROR_ACCESS_DENIED, 0, 0, 0, 0},
      {"link", FILE_ATTRIBUTE_REPARSE_POINT, ERROR_CANT_ACCESS_FILE, 0, 0,
       IO_REPARSE_TAG_SYMLINK, 0},
      {"absent", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "null" && !device) continue;
    EXPECT_EQ(GetFileAttributesA(c.name), c.attributes);
    // The folder entry: the same attributes, and the name as listed.
    WIN32_FIND_DATAA entry;
    memset(&entry, 0xCF, sizeof entry);
    HANDLE search = FindFirstFileA(c.name, &entry);
    if (c.attributes == INVALID_FILE_ATTRIBUTES) {
      EXPECT_EQ(search, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    } else {
      ASSERT_NE(search, INVALID_HANDLE_VALUE);
      EXPECT_EQ(entry.dwFileAttributes, c.attributes);
      EXPECT_EQ(entry.dwReserved0, c.tag);
      EXPECT_EQ(entry.nFileSizeLow, c.size);
      EXPECT_EQ(entry.nFileSizeHigh, 0u);
      EXPECT_STREQ(entry.cFileName, c.name);
      EXPECT_FALSE(CloseHandle(search)) << "a search is ended by FindClose only";
      EXPECT_TRUE(FindClose(search));
      EXPECT_FALSE(FindClose(search));
      EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    HANDLE file = OpenFile(c.name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT);
    if (c.openError) {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.openError);
      continue;
    }
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(file), c.type);
    BY_HANDLE_FILE_INFORMATION information;
    ASSERT_TRUE(GetFileInformationByHandle(file, &information));
    EXPECT_EQ(information.dwFileAttributes, c.handleAttributes);
    EXPECT_TRUE(CloseHandle(file));
  }
  // An entry of another folder is listed by its own name.
  WriteWholeFile("folder/inner", "");
  WIN32_FIND_DATAA inner;
  HANDLE search = FindFirstFileA("folder/inner", &inner);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(inner.cFileName, "inner");
  FindClose(search);
  // Without the flag the link is followed, as Windows follows one.
  HANDLE followed = OpenFile("link", GENERIC_READ, OPEN_EXISTING, 0);
  EXPECT_NE(followed, INVALID_HANDLE_VALUE);
  CloseHandle(followed);
}

TEST(StandinFiles, AFifoOpenedForReadingReturnsAtOnce) {
  WorkingFolder folder;
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  pid_t child = fork();
  if (child == 0) {
    alarm(1);  // a wait for a writer ends the child with SIGALRM
    HANDLE file = OpenFile("fifo", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    _exit(file == INVALID_HANDLE_VALUE ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(StandinFiles, DescriptorOfAHandleWaitsAndAppends) {
  WorkingFolder folder;
  WriteWholeFile("report", "earlier\n");
  HANDLE file = OpenFile("report", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                         FILE_FLAG_OPEN_REPARSE_POINT);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND);
  ASSERT_GE(fd, 0);
  const int status = fcntl(fd, F_GETFL);
  EXPECT_EQ(status & O_NONBLOCK, 0);
  EXPECT_NE(status & O_APPEND, 0);
  EXPECT_FALSE(CloseHandle(file)) << "the descriptor owns the handle now";
  EXPECT_EQ(write(fd, "new\n", 4), 4);
  EXPECT_EQ(_close(fd), 0);
  EXPECT_EQ(ReadWholeFile("report"), "earlier\nnew\n");
}

// What a handle's open saw answers its checks until it is emptied; after
// that its size is the file's as it is now. Emptying a file the open found
// empty, or one it created, leaves it as it was.
TEST(StandinFiles, AHandleAnswersFromItsOpenUntilItIsEmptied) {
  WorkingFolder folder;
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "a file with data" : "a file the open creates");
    if (existed) WriteWholeFile("dump", "old data");
    HANDLE file = OpenFile("dump", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                           FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(file), static_cast<DWORD>(FILE_TYPE_DISK));
    BY_HANDLE_FILE_INFORMATION information;
    ASSERT_TRUE(GetFileInformationByHandle(file, &information));
    EXPECT_EQ(information.nFileSizeLow, existed ? 8u : 0u);
    EXPECT_EQ(information.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(ReadWholeFile("dump"), "");
    ASSERT_TRUE(GetFileInformationByHandle(file, &information));
    EXPECT_EQ(information.nFileSizeLow, 0u) << "the size after emptying, not the open's";
    EXPECT_EQ(GetFileType(file), static_cast<DWORD>(FILE_TYPE_DISK));
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "new", 3), 3);
    EXPECT_EQ(_close(fd), 0);
    EXPECT_EQ(ReadWholeFile("dump"), "new");
    ASSERT_EQ(unlink("dump"), 0);
  }
}

// A FIFO's descriptor waits again, as on Windows, appended to or not.
TEST(StandinFiles, AFifosDescriptorWaits) {
  WorkingFolder folder;
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  for (const int flags : {0, _O_APPEND}) {
    HANDLE file = OpenFile("fifo", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(file), static_cast<DWORD>(FILE_TYPE_PIPE));
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << flags;
    EXPECT_EQ(_close(fd), 0);
  }
}

}  // namespace
