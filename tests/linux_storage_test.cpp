// The Linux stand-in's storage stack without a device: drive names, the ATA
// PASS-THROUGH command built from a task file, the registers read back from
// the sense data kernels return, the outcome a Windows caller sees, the
// device descriptor built from a sysfs tree, and requests refused before
// they reach SG_IO.
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "device/drive_access.h"
#include "device/sat_cdb.h"
#include "device/sense_data.h"
#include "standin/linux_storage.h"
#include "standin/sg_io.h"
#include "standin/standin_parts.h"
#include "tests/test_support.h"

namespace {

enum { DescriptorRoom = 4096 };

// A /sys/block of the given entries (plain folders: the list goes by name).
void MakeBlockFolder(const std::string& root, const std::vector<std::string>& entries) {
  MakeFolder(root + "/block");
  for (const std::string& entry : entries) MakeFolder(root + "/block/" + entry);
}

std::string DiskName(const std::string& root, unsigned drive) {
  char name[DiskNameBytes];
  return LinuxDiskName(root.c_str(), drive, name) ? name : "(none)";
}

TEST(LinuxDiskName, CountsInTheKernelsDiskLetters) {
  // 256 SCSI disks, sda to sdiv, made in reverse order of their letters.
  std::vector<std::string> entries;
  for (unsigned drive = 0; drive < 256; drive++) {
    std::string letters;
    for (unsigned n = drive + 1; n > 0; n = (n - 1) / 26)
      letters.insert(letters.begin(), static_cast<char>('a' + (n - 1) % 26));
    entries.insert(entries.begin(), "sd" + letters);
  }
  WorkingFolder folder;
  MakeBlockFolder(folder.path(), entries);
  struct Case {
    unsigned drive;
    const char* name;
  } cases[] = {{0, "sda"},   {1, "sdb"},    {25, "sdz"},   {26, "sdaa"},
               {27, "sdab"}, {51, "sdaz"},  {52, "sdba"},  {255, "sdiv"}};
  for (const Case& c : cases) EXPECT_EQ(DiskName(folder.path(), c.drive), c.name) << c.drive;
  EXPECT_EQ(DiskName(folder.path(), 256), "(none)");
}

TEST(LinuxDiskName, NumbersTheWholeDisksScsiFirstThenNvme) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::vector<std::string> drives;  // drive 0, 1, ...; nothing after them
  } cases[] = {
      {"gaps in the letters close up", {"sdc", "sda", "sdf"}, {"sda", "sdc", "sdf"}},
      {"NVMe only: drive 0 is nvme0n1",
       {"nvme1n1", "nvme0n2", "nvme10n1", "nvme0n1", "nvme2n1"},
       {"nvme0n1", "nvme0n2", "nvme1n1", "nvme2n1", "nvme10n1"}},
      {"mixed: SCSI disks first, whatever the folder order",
       {"nvme0n1", "sdb", "nvme1n1", "sda", "sdaa", "sdz"},
       {"sda", "sdb", "sdz", "sdaa", "nvme0n1", "nvme1n1"}},
      {"partitions and other block devices have no number",
       {"loop0", "sr0", "dm-0", "md127", "zram0", "nvme0n1p1", "nvme0c0n1", "sda1",
        "nvme0", "sd", "sdA", "nvme0n", "nvmen1", "nvme0n1", "sda", "vda", "nbd0"},
       {"sda", "nvme0n1"}},
      {"no whole disk", {"loop0", "sr0"}, {}},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    MakeBlockFolder(folder.path(), c.entries);
    for (unsigned drive = 0; drive < c.drives.size(); drive++)
      EXPECT_EQ(DiskName(folder.path(), drive), c.drives[drive]) << c.what << ", drive " << drive;
    EXPECT_EQ(DiskName(folder.path(), c.drives.size()), "(none)") << c.what;
  }
  WorkingFolder empty;
  EXPECT_EQ(DiskName(empty.path(), 0), "(none)") << "no /sys/block";
}

// The name and size the drive list and the JSON document show: the /dev
// path of the drive's disk and its size, which the kernel gives in 512-byte
// sectors whatever the disk's block size.
TEST(LinuxDiskPathAndSize, TheDisksDevicePathAndItsSectorsInBytes) {
  WorkingFolder folder;
  MakeBlockFolder(folder.path(), {"nvme0n1", "sdb", "sda", "loop0", "sdc"});
  WriteWholeFile(folder.path() + "/block/sda/size", "2097152\n");
  WriteWholeFile(folder.path() + "/block/sdb/size", "7814037168\n");  // 4 TB
  WriteWholeFile(folder.path() + "/block/nvme0n1/size", "524288\n");
  WriteWholeFile(folder.path() + "/block/loop0/size", "8\n");
  WriteWholeFile(folder.path() + "/block/sdc/size", "none\n");
  struct Case {
    unsigned drive;
    bool found;
    const char* path;
    uint64_t bytes;
  } cases[] = {{0, true, "/dev/sda", 1073741824ull},
               {1, true, "/dev/sdb", 4000787030016ull},
               {2, true, "/dev/sdc", 0},  // a size that is no number
               {3, true, "/dev/nvme0n1", 268435456ull},
               {4, false, "", 0}};
  for (const Case& c : cases) {
    char path[64] = "unchanged";
    uint64_t bytes = 99;
    EXPECT_EQ(LinuxDiskPathAndSize(folder.path().c_str(), c.drive, path, sizeof path, &bytes),
              c.found)
        << c.drive;
    if (!c.found) continue;
    EXPECT_STREQ(path, c.path) << c.drive;
    EXPECT_EQ(bytes, c.bytes) << c.drive;
  }
  // No size attribute at all: 0 bytes, the name still known.
  WorkingFolder bare;
  MakeBlockFolder(bare.path(), {"sda"});
  char path[64];
  uint64_t bytes = 99;
  ASSERT_TRUE(LinuxDiskPathAndSize(bare.path().c_str(), 0, path, sizeof path, &bytes));
  EXPECT_STREQ(path, "/dev/sda");
  EXPECT_EQ(bytes, 0u);
}

// An open that asks for no access holds the device node alone: enough for
// fstat, no reading, writing or pass-through; an open that asks for access
// gets reading and writing.
TEST(OpenLinuxDiskDevice, NoAccessOpensTheNodeAloneAnyOtherReadsAndWrites) {
  struct Case {
    DWORD access;
    int mode;  // O_PATH, or the access mode
  } cases[] = {{0, O_PATH}, {GENERIC_READ | GENERIC_WRITE, O_RDWR}, {GENERIC_READ, O_RDWR}};
  for (const Case& c : cases) {
    bool readOnly = true;
    DWORD error = 0;
    const int fd = OpenLinuxDiskDevice("/dev/null", c.access, &readOnly, &error);
    ASSERT_GE(fd, 0) << c.access;
    const int flags = fcntl(fd, F_GETFL);
    EXPECT_EQ(c.mode == O_PATH ? flags & O_PATH : flags & O_ACCMODE, c.mode) << c.access;
    EXPECT_FALSE(readOnly) << c.access;
    struct stat status;
    EXPECT_EQ(fstat(fd, &status), 0) << c.access;
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << c.access;
    close(fd);
  }
  for (DWORD access : {0u, GENERIC_READ | GENERIC_WRITE}) {
    bool readOnly = true;
    DWORD error = 0;
    EXPECT_EQ(OpenLinuxDiskDevice("/dev/drevix-none", access, &readOnly, &error), -1);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND) << access;
  }
}

// A disk is opened once per access however often its handle is opened and
// closed; a descriptor a handle holds is not lent twice; one opened with
// access serves a query too; the kept ones close with ForgetLinuxDisks.
// /dev/null and /dev/zero stand for two disks.
TEST(OpenKeptDiskDevice, EachDiskOpensOncePerAccessAndStaysOpenUntilForgotten) {
  ForgetLinuxDisks();
  const DWORD readWrite = GENERIC_READ | GENERIC_WRITE;
  auto open = [](const char* device, DWORD access) {
    bool readOnly = true;
    DWORD error = 0;
    const int fd = OpenKeptDiskDevice(device, access, &readOnly, &error);
    EXPECT_FALSE(readOnly) << device;
    return fd;
  };
  auto isOpen = [](int fd) { return fcntl(fd, F_GETFD) != -1; };

  const int query = open("/dev/null", 0);
  ASSERT_GE(query, 0);
  EXPECT_TRUE(fcntl(query, F_GETFL) & O_PATH);
  CloseLinuxDrive(query);
  EXPECT_TRUE(isOpen(query)) << "kept for the next open";
  EXPECT_EQ(open("/dev/null", 0), query);
  const int disk = open("/dev/null", readWrite);
  EXPECT_NE(disk, query) << "the node alone serves no request";
  EXPECT_EQ(fcntl(disk, F_GETFL) & O_ACCMODE, O_RDWR);
  const int second = open("/dev/null", readWrite);
  EXPECT_NE(second, disk) << "two handles at once hold two descriptors";
  CloseLinuxDrive(second);
  CloseLinuxDrive(disk);
  CloseLinuxDrive(query);
  EXPECT_EQ(open("/dev/null", readWrite), disk);
  EXPECT_EQ(open("/dev/null", 0), query) << "a query takes its own kind first";
  const int other = open("/dev/zero", 0);
  EXPECT_NE(other, disk);
  EXPECT_NE(other, query);
  CloseLinuxDrive(other);
  CloseLinuxDrive(disk);
  CloseLinuxDrive(query);

  ForgetLinuxDisks();
  for (int fd : {query, disk, second, other}) EXPECT_FALSE(isOpen(fd)) << fd;
  // Opened with access first, that descriptor answers a query as well.
  const int first = open("/dev/zero", readWrite);
  CloseLinuxDrive(first);
  EXPECT_EQ(open("/dev/zero", 0), first);
  CloseLinuxDrive(first);
  ForgetLinuxDisks();
  EXPECT_FALSE(isOpen(first));
}

TEST(OpenLinuxDrive, RefusesNumbersOutsideTheDriveRangeAsNotFound) {
  for (const char* number : {"256", "", "1a", "-1", " 1", "99999999999"}) {
    DWORD error = 0;
    EXPECT_EQ(OpenLinuxDrive(number, GENERIC_READ | GENERIC_WRITE, &error), -1) << number;
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND) << number;
  }
}

TEST(WindowsErrorFromErrno, GivesTheCodesAUserSeesOnWindows) {
  EXPECT_EQ(WindowsErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(WindowsErrorFromErrno(ENXIO), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(WindowsErrorFromErrno(ENODEV), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(WindowsErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WindowsErrorFromErrno(EPERM), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WindowsErrorFromErrno(ENOTTY), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(WindowsErrorFromErrno(EIO), ERROR_IO_DEVICE);
}

TEST(FillAtaPassThrough16, CarriesTheTaskFileOfEachCommandTheToolSends) {
  struct Case {
    const char* command;
    UCHAR taskFile[7];
    bool dataIn;
    const char* cdb;
  } cases[] = {
      {"IDENTIFY DEVICE", {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC}, true,
       "85 08 0E 00 00 00 01 00 00 00 00 00 00 00 EC 00"},
      {"SMART ENABLE OPERATIONS", {0xD8, 0x00, 0x00, 0x4F, 0xC2, 0x40, 0xB0}, false,
       "85 06 0C 00 D8 00 00 00 00 00 4F 00 C2 40 B0 00"},
      {"SMART READ DATA", {0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0}, true,
       "85 08 0E 00 D0 00 01 00 00 00 4F 00 C2 40 B0 00"},
      {"all registers distinct", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, true,
       "85 08 0E 00 11 00 22 00 33 00 44 00 55 66 77 00"},
  };
  for (const Case& c : cases) {
    UCHAR cdb[16];
    memset(cdb, 0xEE, sizeof cdb);
    FillAtaPassThrough16(cdb, c.taskFile, c.dataIn);
    EXPECT_EQ(Hex(cdb, sizeof cdb), c.cdb) << c.command;
    EXPECT_EQ(cdb[2] & 0x20, 0) << c.command << ": CK_COND must stay 0";
  }
}

// The stand-in's CDB for each native request: the one FillAtaPassThrough16
// builds, with CK_COND for SMART RETURN STATUS alone, whose answer is in LBA
// mid and high.
TEST(CdbOfTaskFile, AsksRegistersBackForReturnStatusOnly) {
  struct Case {
    const char* command;
    UCHAR taskFile[7];
    unsigned length;
    bool ckCond;
  } cases[] = {
      {"IDENTIFY DEVICE", {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC}, 512, false},
      {"SMART ENABLE OPERATIONS", {0xD8, 0x00, 0x00, 0x4F, 0xC2, 0x40, 0xB0}, 0, false},
      {"SMART READ DATA", {0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0}, 512, false},
      {"SMART READ ATTRIBUTE THRESHOLDS", {0xD1, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0}, 512, false},
      {"SMART RETURN STATUS", {0xDA, 0x00, 0x00, 0x4F, 0xC2, 0x40, 0xB0}, 0, true},
      {"DAh features of another command", {0xDA, 0x00, 0x00, 0x00, 0x00, 0x40, 0xEF}, 0, false},
  };
  for (const Case& c : cases) {
    UCHAR cdb[16], expected[16];
    memset(cdb, 0xEE, sizeof cdb);
    CdbOfTaskFile(c.taskFile, c.length, cdb);
    FillAtaPassThrough16(expected, c.taskFile, c.length > 0);
    if (c.ckCond) expected[2] |= 0x20;
    EXPECT_EQ(Hex(cdb, sizeof cdb), Hex(expected, sizeof expected)) << c.command;
  }
  const UCHAR returnStatus[7] = {0xDA, 0x00, 0x00, 0x4F, 0xC2, 0x40, 0xB0};
  UCHAR cdb[16];
  CdbOfTaskFile(returnStatus, 0, cdb);
  EXPECT_EQ(Hex(cdb, sizeof cdb), "85 06 2C 00 DA 00 00 00 00 00 4F 00 C2 40 B0 00");
}

// Task file after decoding, in IDEREGS order: error, count, LBA low, mid,
// high, device, status.
struct SenseCase {
  const char* what;
  std::vector<UCHAR> sense;
  bool found;
  const char* taskFile;
};

TEST(AtaRegistersFromSense, ReadsEveryLayoutKernelsAndBridgesUse) {
  const SenseCase cases[] = {
      {"fixed, libata before 6.10: SMART without signature on QEMU's AHCI disk",
       {0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x04, 0x41, 0x40, 0x01,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
       true, "04 01 00 00 00 40 41"},
      {"fixed, libata before 6.10, LBA bytes reaching to 18",
       {0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x04, 0x51, 0xE0, 0x02,
        0x00, 0x00, 0x00, 0x00, 0x11, 0x4F, 0xC2},
       true, "04 02 11 4F C2 E0 51"},
      {"fixed, SAT: information field with ASC/ASCQ 00h/1Dh",
       {0x70, 0x00, 0x01, 0x04, 0x51, 0x40, 0x01, 0x0A, 0x00, 0x11, 0x4F, 0xC2,
        0x00, 0x1D, 0x00, 0x00, 0x00, 0x00},
       true, "04 01 11 4F C2 40 51"},
      {"fixed, newer kernels: information field marked valid, ABORTED COMMAND",
       {0xF0, 0x00, 0x0B, 0x04, 0x51, 0x40, 0x01, 0x0A, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
       true, "04 01 00 00 00 40 51"},
      {"descriptor format, ATA Status Return descriptor alone",
       {0x72, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x09, 0x0C, 0x00, 0x04,
        0x00, 0x01, 0x00, 0x11, 0x00, 0x4F, 0x00, 0xC2, 0x40, 0x51},
       true, "04 01 11 4F C2 40 51"},
      {"descriptor format, ATA Status Return after an information descriptor",
       {0x72, 0x01, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x0A, 0x80, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x0C, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x50},
       true, "00 01 00 00 00 A0 50"},
      {"descriptor format cut short inside the ATA descriptor",
       {0x72, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x09, 0x0C, 0x00, 0x04},
       false, ""},
      {"descriptor format without an ATA descriptor",
       {0x72, 0x05, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00}, false, ""},
      {"fixed, ILLEGAL REQUEST: invalid command operation code (USB storage)",
       {0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00,
        0x20, 0x00, 0x00, 0x00, 0x00, 0x00},
       false, ""},
      {"fixed, MEDIUM ERROR with command-specific bytes", 
       {0x70, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x40, 0x51, 0x40, 0x01,
        0x11, 0x04, 0x00, 0x00, 0x00, 0x00},
       false, ""},
      {"fixed, too short for the ASC", {0x70, 0x00, 0x0B, 0x00, 0x00}, false, ""},
      {"no sense data at all", {}, false, ""},
      {"unknown response code", {0x7F, 0x00, 0x0B, 0x04, 0x51, 0x40, 0x01, 0x0A,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x1D},
       false, ""},
      // SMART RETURN STATUS sent with CK_COND: RECOVERED ERROR, 00h/1Dh.
      {"CK_COND, descriptor: threshold exceeded",
       {0x72, 0x01, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x0E, 0x09, 0x0C, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0xF4, 0x00, 0x2C, 0x40, 0x50},
       true, "00 00 00 F4 2C 40 50"},
      {"CK_COND, descriptor, upper register bytes beside the lower ones",
       {0x72, 0x01, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x0E, 0x09, 0x0C, 0x01, 0x00,
        0x77, 0x00, 0x77, 0x00, 0x77, 0x4F, 0x77, 0xC2, 0x40, 0x50},
       true, "00 00 00 4F C2 40 50"},
      {"CK_COND, fixed: threshold exceeded",
       {0x70, 0x00, 0x01, 0x00, 0x50, 0x40, 0x00, 0x0A, 0x00, 0x00, 0xF4, 0x2C,
        0x00, 0x1D, 0x00, 0x00, 0x00, 0x00},
       true, "00 00 00 F4 2C 40 50"},
      {"CK_COND, fixed, cut short after LBA high",
       {0x70, 0x00, 0x01, 0x00, 0x50, 0x40, 0x00, 0x0A, 0x00, 0x00, 0x4F, 0xC2,
        0x00, 0x1D},
       true, "00 00 00 4F C2 40 50"},
      {"CK_COND, descriptor without the ATA descriptor",
       {0x72, 0x01, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x00}, false, ""},
  };
  for (const SenseCase& c : cases) {
    UCHAR taskFile[7] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    bool found = AtaRegistersFromSense(c.sense.data(),
                                       static_cast<unsigned>(c.sense.size()), taskFile);
    EXPECT_EQ(found, c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(Hex(taskFile, sizeof taskFile), c.taskFile) << c.what;
    }
  }
}

TEST(SenseKey, ReadsFixedAndDescriptorFormat) {
  const UCHAR fixed[] = {0x70, 0x00, 0x05, 0x00};
  const UCHAR descriptor[] = {0x72, 0x0B, 0x00, 0x00};
  const UCHAR other[] = {0x00, 0x05, 0x05};
  EXPECT_EQ(SenseKeyOf(fixed, sizeof fixed), SenseKeyIllegalRequest);
  EXPECT_EQ(SenseKeyOf(descriptor, sizeof descriptor), SenseKeyAbortedCommand);
  EXPECT_EQ(SenseKeyOf(other, sizeof other), -1);
  EXPECT_EQ(SenseKeyOf(fixed, 2), -1);
}

TEST(TaskFileFromExchange, AnswersAsTheWindowsAtaPortWould) {
  UCHAR aborted[] = {0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x04,
                     0x41, 0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  UCHAR illegal[] = {0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
                     0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00};
  UCHAR exceeded[] = {0x72, 0x01, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x0E, 0x09, 0x0C, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF4, 0x00, 0x2C, 0x40, 0x50};
  struct Case {
    const char* what;
    UCHAR status;
    UCHAR* sense;
    unsigned senseLength;
    unsigned hostStatus, driverStatus;
    BOOL result;
    DWORD error;
    const char* taskFile;
  } cases[] = {
      {"good command", ScsiStatusGood, NULL, 0, 0, 0, TRUE, 0,
       "00 01 00 4F C2 40 50"},
      {"drive aborted the command", ScsiStatusCheckCondition, aborted,
       sizeof aborted, 0, 0, TRUE, 0, "04 01 00 00 00 40 41"},
      {"RETURN STATUS with CK_COND: threshold exceeded", ScsiStatusCheckCondition,
       exceeded, sizeof exceeded, 0, 0, TRUE, 0, "00 00 00 F4 2C 40 50"},
      {"device without ATA PASS-THROUGH", ScsiStatusCheckCondition, illegal,
       sizeof illegal, 0, 0, FALSE, ERROR_NOT_SUPPORTED, ""},
      {"check condition without sense", ScsiStatusCheckCondition, NULL, 0, 0, 0,
       FALSE, ERROR_IO_DEVICE, ""},
      {"device busy", 0x08, NULL, 0, 0, 0, FALSE, ERROR_IO_DEVICE, ""},
      {"adapter timed out", ScsiStatusGood, NULL, 0, 0x03, 0, FALSE,
       ERROR_SEM_TIMEOUT, ""},
      {"adapter lost the device", ScsiStatusGood, NULL, 0, 0x01, 0, FALSE,
       ERROR_IO_DEVICE, ""},
      {"driver error", ScsiStatusGood, NULL, 0, 0, 0x04, FALSE, ERROR_IO_DEVICE, ""},
  };
  for (const Case& c : cases) {
    ScsiExchange exchange;
    memset(&exchange, 0, sizeof exchange);
    exchange.scsiStatus = c.status;
    exchange.sense = c.sense;
    exchange.senseLength = c.senseLength;
    exchange.hostStatus = c.hostStatus;
    exchange.driverStatus = c.driverStatus;
    UCHAR taskFile[7] = {0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0};
    DWORD error = 0;
    EXPECT_EQ(TaskFileFromExchange(exchange, taskFile, &error), c.result) << c.what;
    if (c.result)
      EXPECT_EQ(Hex(taskFile, sizeof taskFile), c.taskFile) << c.what;
    else
      EXPECT_EQ(error, c.error) << c.what;
  }
}

// A sysfs tree in the test's working folder: the disk's block folder under
// its SCSI device, the "device" link, and /sys/dev/block/MAJ:MIN.
class FakeSysfs {
 public:
  explicit FakeSysfs(const std::string& root) : root_(root) {}

  void AddDisk(const std::string& deviceChain, unsigned major, unsigned minor,
               const std::string& name, const std::string& vendor,
               const std::string& model, const std::string& rev) {
    const std::string device = root_ + "/devices/" + deviceChain;
    const std::string block = device + "/block/" + name;
    MakeFolders(block);
    WriteWholeFile(device + "/vendor", vendor + "\n");
    WriteWholeFile(device + "/model", model + "\n");
    WriteWholeFile(device + "/rev", rev + "\n");
    WriteWholeFile(device + "/type", "0\n");
    WriteWholeFile(block + "/removable", "0\n");
    EXPECT_EQ(symlink(device.c_str(), (block + "/device").c_str()), 0);
    MakeFolders(root_ + "/dev/block");
    const std::string link =
        root_ + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    EXPECT_EQ(symlink(block.c_str(), link.c_str()), 0);
  }

  // An NVMe controller at controllerChain (".../nvme/nvme0") with one
  // namespace, laid out as the kernel does: the namespace's folder inside
  // the controller's, its "device" link back to the controller, and a
  // partition inside the namespace's folder.
  void AddNvmeNamespace(const std::string& controllerChain, unsigned minor,
                        const std::string& name, const std::string& model,
                        const std::string& serial, const std::string& firmware) {
    const std::string controller = root_ + "/devices/" + controllerChain;
    const std::string block = controller + "/" + name;
    MakeFolders(block + "/" + name + "p1");
    WriteWholeFile(controller + "/model", model + "\n");
    WriteWholeFile(controller + "/serial", serial + "\n");
    WriteWholeFile(controller + "/firmware_rev", firmware + "\n");
    WriteWholeFile(block + "/removable", "0\n");
    const std::string up = "../../" + controller.substr(controller.rfind('/') + 1);
    EXPECT_EQ(symlink(up.c_str(), (block + "/device").c_str()), 0);
    MakeFolders(root_ + "/dev/block");
    for (unsigned at : {0u, 1u}) {
      const std::string link = root_ + "/dev/block/259:" + std::to_string(minor + at);
      EXPECT_EQ(symlink((at ? block + "/" + name + "p1" : block).c_str(), link.c_str()), 0);
    }
  }

  void AddFile(const std::string& path, const std::string& content) {
    const std::string full = root_ + "/devices/" + path;
    MakeFolders(full.substr(0, full.rfind('/')));
    WriteWholeFile(full, content);
  }

 private:
  static void MakeFolders(const std::string& path) {
    for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
      mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
  }
  std::string root_;
};

DWORD Word(const UCHAR* answer, size_t at) {
  DWORD value;
  memcpy(&value, answer + at, sizeof value);
  return value;
}

std::string TextAt(const UCHAR* answer, size_t offsetAt) {
  DWORD offset = Word(answer, offsetAt);
  return offset ? reinterpret_cast<const char*>(answer + offset) : "(none)";
}

const size_t kVendorAt = offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset);
const size_t kProductAt = offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset);
const size_t kRevisionAt = offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset);
const size_t kBusAt = offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType);
const size_t kSizeAt = offsetof(STORAGE_DEVICE_DESCRIPTOR, Size);
const DWORD kFixedPart = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);

TEST(DescribeLinuxDisk, TellsTheBusFromTheDeviceChain) {
  WorkingFolder folder;
  FakeSysfs sys(folder.path());
  // Chains as the kernel lays them out for each kind of disk.
  sys.AddDisk("pci0000:00/0000:00:02.0/ata1/host0/target0:0:0/0:0:0:0", 8, 0,
              "sda", "ATA     ", "DRVX SATA DISK  ", "S1.0");
  sys.AddFile("pci0000:00/0000:00:02.0/ata1/link1/ata_link/link1/sata_spd",
              "1.5 Gbps\n");
  sys.AddDisk("pci0000:00/0000:00:01.1/ata7/host6/target6:0:0/6:0:0:0", 8, 16,
              "sdb", "ATA     ", "DRVX IDE DISK   ", "I2.0");
  sys.AddFile("pci0000:00/0000:00:01.1/ata7/link7/ata_link/link7/sata_spd",
              "<unknown>\n");
  sys.AddDisk("pci0000:00/0000:00:03.0/usb2/2-1/2-1:1.0/host8/target8:0:0/8:0:0:0",
              8, 32, "sdc", "QEMU    ", "QEMU HARDDISK   ", "2.5+");
  sys.AddDisk("pci0000:00/0000:00:14.0/bridge/host9/target9:0:0/9:0:0:0", 8, 48,
              "sdd", "JetFlash", "Transcend 16GB  ", "1100");
  sys.AddFile("pci0000:00/0000:00:14.0/idVendor", "8564\n");
  sys.AddDisk("pci0000:00/0000:00:04.0/virtio1/host2/target2:0:0/2:0:0:0", 8, 64,
              "sde", "QEMU    ", "QEMU HARDDISK   ", "2.5+");
  // scsi_debug's disk hangs on its pseudo adapter: a SCSI disk's bus, which
  // the run probes.
  sys.AddDisk("pseudo_0/adapter0/host3/target3:0:0/3:0:0:0", 8, 80, "sdf", "Linux   ",
              "scsi_debug      ", "0191");
  struct Case {
    unsigned minor;
    int bus;
    const char* vendor;
    const char* product;
    const char* revision;
  } cases[] = {{0, BusTypeSata, "ATA     ", "DRVX SATA DISK  ", "S1.0"},
               {16, BusTypeAta, "ATA     ", "DRVX IDE DISK   ", "I2.0"},
               {32, BusTypeUsb, "QEMU    ", "QEMU HARDDISK   ", "2.5+"},
               {48, BusTypeUsb, "JetFlash", "Transcend 16GB  ", "1100"},
               {64, BusTypeScsi, "QEMU    ", "QEMU HARDDISK   ", "2.5+"},
               {80, BusTypeScsi, "Linux   ", "scsi_debug      ", "0191"}};
  for (const Case& c : cases) {
    UCHAR answer[DescriptorRoom];
    memset(answer, 0xEE, sizeof answer);
    DWORD returned = 0, error = 0;
    ASSERT_TRUE(DescribeLinuxDisk(folder.path().c_str(), 8, c.minor, answer,
                                  sizeof answer, &returned, &error))
        << c.minor;
    EXPECT_EQ(Word(answer, kBusAt), static_cast<DWORD>(c.bus)) << c.minor;
    EXPECT_EQ(TextAt(answer, kVendorAt), c.vendor) << c.minor;
    EXPECT_EQ(TextAt(answer, kProductAt), c.product) << c.minor;
    EXPECT_EQ(TextAt(answer, kRevisionAt), c.revision) << c.minor;
    EXPECT_EQ(Word(answer, 0), sizeof(STORAGE_DEVICE_DESCRIPTOR)) << c.minor;
    const DWORD size = kFixedPart + strlen(c.vendor) + strlen(c.product) +
                       strlen(c.revision) + 3;
    EXPECT_EQ(Word(answer, kSizeAt), size) << c.minor;
    EXPECT_EQ(returned, size) << c.minor;
    EXPECT_EQ(answer[size], 0) << c.minor << ": the rest of the answer is cleared";
  }
}

TEST(DescribeLinuxDisk, RoomForTheFixedPartOnlyGivesNoTextsButTheWholeSize) {
  WorkingFolder folder;
  FakeSysfs sys(folder.path());
  sys.AddDisk("pci0000:00/0000:00:02.0/ata1/host0/target0:0:0/0:0:0:0", 8, 0,
              "sda", "ATA     ", "DRVX SATA DISK  ", "S1.0");
  UCHAR answer[DescriptorRoom];
  DWORD returned = 0, error = 0;
  const DWORD room = kFixedPart + 9;  // the vendor text and nothing more
  ASSERT_TRUE(DescribeLinuxDisk(folder.path().c_str(), 8, 0, answer, room,
                                &returned, &error));
  EXPECT_EQ(returned, room);
  EXPECT_EQ(TextAt(answer, kVendorAt), "ATA     ");
  EXPECT_EQ(Word(answer, kProductAt), 0u);
  EXPECT_EQ(Word(answer, kRevisionAt), 0u);
  EXPECT_EQ(Word(answer, kSizeAt), kFixedPart + 9 + 17 + 5);

  EXPECT_FALSE(DescribeLinuxDisk(folder.path().c_str(), 8, 0, answer,
                                 kFixedPart - 1, &returned, &error));
  EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
}

const size_t kSerialAt = offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset);

TEST(DescribeLinuxDisk, DescribesAnNvmeNamespaceAsTheWindowsNvmeDriver) {
  WorkingFolder folder;
  FakeSysfs sys(folder.path());
  const std::string model = "QEMU NVMe Ctrl                          ";
  sys.AddNvmeNamespace("pci0000:00/0000:00:04.0/nvme/nvme0", 0, "nvme0n1", model,
                       "DRVXNVME0004", "7.2.22  ");
  sys.AddDisk("pci0000:00/0000:00:02.0/ata1/host0/target0:0:0/0:0:0:0", 8, 0,
              "sda", "ATA     ", "DRVX SATA DISK  ", "S1.0");
  sys.AddFile("pci0000:00/0000:00:02.0/ata1/link1/ata_link/link1/sata_spd",
              "1.5 Gbps\n");
  UCHAR answer[DescriptorRoom];
  memset(answer, 0xEE, sizeof answer);
  DWORD returned = 0, error = 0;
  ASSERT_TRUE(DescribeLinuxDisk(folder.path().c_str(), 259, 0, answer,
                                sizeof answer, &returned, &error));
  EXPECT_EQ(Word(answer, kBusAt), static_cast<DWORD>(BusTypeNvme));
  EXPECT_EQ(TextAt(answer, kVendorAt), "NVMe    ");
  EXPECT_EQ(TextAt(answer, kProductAt), model);
  EXPECT_EQ(TextAt(answer, kRevisionAt), "7.2.22  ");
  EXPECT_EQ(TextAt(answer, kSerialAt), "DRVXNVME0004");
  EXPECT_EQ(answer[offsetof(STORAGE_DEVICE_DESCRIPTOR, DeviceType)], 0) << "a disk";
  EXPECT_EQ(answer[offsetof(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia)], 0);
  const DWORD size = kFixedPart + 9 + model.size() + 1 + 9 + 13;
  EXPECT_EQ(Word(answer, kSizeAt), size);
  EXPECT_EQ(returned, size);
  EXPECT_TRUE(IsNvmeNamespaceDisk(folder.path().c_str(), 259, 0));

  // The SCSI disk beside it keeps its descriptor, without a serial text.
  ASSERT_TRUE(DescribeLinuxDisk(folder.path().c_str(), 8, 0, answer,
                                sizeof answer, &returned, &error));
  EXPECT_EQ(Word(answer, kBusAt), static_cast<DWORD>(BusTypeSata));
  EXPECT_EQ(TextAt(answer, kVendorAt), "ATA     ");
  EXPECT_EQ(Word(answer, kSerialAt), 0u);
  EXPECT_FALSE(IsNvmeNamespaceDisk(folder.path().c_str(), 8, 0));

  // The namespace's partition is no disk, and no NVMe namespace.
  EXPECT_FALSE(DescribeLinuxDisk(folder.path().c_str(), 259, 1, answer,
                                 sizeof answer, &returned, &error));
  EXPECT_EQ(error, ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(IsNvmeNamespaceDisk(folder.path().c_str(), 259, 1));
  EXPECT_FALSE(IsNvmeNamespaceDisk(folder.path().c_str(), 259, 7)) << "absent";
}

TEST(NvmeNamespaceIdOfDisk, ReadsTheNamespacesOwnNsidFromSysfs) {
  struct Case {
    const char* what;
    const char* nsid;  // NULL: no "nsid" attribute
    unsigned major, minor, expected;
  } cases[] = {
      {"namespace 1", "1\n", 259, 0, 1},
      {"a disk named nvme0n1 whose namespace is 2", "2\n", 259, 0, 2},
      {"the highest NSID a namespace can have", "4294967294\n", 259, 0, 4294967294u},
      {"the whole-controller NSID", "4294967295\n", 259, 0, 0},
      {"NSID 0", "0\n", 259, 0, 0},
      {"no number", "x\n", 259, 0, 0},
      {"a number with more after it", "2 3\n", 259, 0, 0},
      {"no attribute (an older kernel)", NULL, 259, 0, 0},
      {"the namespace's partition", "2\n", 259, 1, 0},
      {"a SCSI disk", "2\n", 8, 0, 0},
      {"absent", "2\n", 259, 7, 0},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    FakeSysfs sys(folder.path());
    sys.AddNvmeNamespace("pci0000:00/0000:00:04.0/nvme/nvme0", 0, "nvme0n1",
                         "QEMU NVMe Ctrl", "DRVXNVME0004", "7.2.22  ");
    sys.AddDisk("pci0000:00/0000:00:02.0/ata1/host0/target0:0:0/0:0:0:0", 8, 0,
                "sda", "ATA     ", "DRVX SATA DISK  ", "S1.0");
    if (c.nsid) sys.AddFile("pci0000:00/0000:00:04.0/nvme/nvme0/nvme0n1/nsid", c.nsid);
    EXPECT_EQ(NvmeNamespaceIdOfDisk(folder.path().c_str(), c.major, c.minor), c.expected)
        << c.what;
  }
}

TEST(IsNvmeNamespaceName, ReadsControllerAndNamespaceOfWholeDisksOnly) {
  struct Case {
    const char* name;
    bool whole;
    unsigned controller, namespaceNumber;
  } cases[] = {{"nvme0n1", true, 0, 1},     {"nvme12n34", true, 12, 34},
               {"nvme0n1p1", false, 0, 0},  {"nvme0c0n1", false, 0, 0},
               {"nvme0", false, 0, 0},      {"nvme0n", false, 0, 0},
               {"nvmen1", false, 0, 0},     {"nvme0n+1", false, 0, 0},
               {"nvme 0n1", false, 0, 0},   {"sda", false, 0, 0}};
  for (const Case& c : cases) {
    unsigned controller = 99, namespaceNumber = 99;
    EXPECT_EQ(IsNvmeNamespaceName(c.name, &controller, &namespaceNumber), c.whole) << c.name;
    if (c.whole) {
      EXPECT_EQ(controller, c.controller) << c.name;
      EXPECT_EQ(namespaceNumber, c.namespaceNumber) << c.name;
    }
  }
}

TEST(DescribeLinuxDisk, AbsentDiskIsNotFound) {
  WorkingFolder folder;
  UCHAR answer[DescriptorRoom];
  DWORD returned = 0, error = 0;
  EXPECT_FALSE(DescribeLinuxDisk(folder.path().c_str(), 8, 0, answer,
                                 sizeof answer, &returned, &error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

// Requests on a descriptor that is no disk: the checks before SG_IO refuse
// bad requests, and a good one fails as the kernel refuses SG_IO.
class NotADisk : public ::testing::Test {
 protected:
  void SetUp() override { fd_ = open("/dev/null", O_RDWR); }
  void TearDown() override { close(fd_); }
  int fd_ = -1;
};

struct AtaRequest {
  ATA_PASS_THROUGH_EX header;
  ULONG filler;
  UCHAR data[512];
};

AtaRequest IdentifyRequest() {
  AtaRequest request;
  memset(&request, 0, sizeof request);
  request.header.Length = sizeof(ATA_PASS_THROUGH_EX);
  request.header.AtaFlags = ATA_FLAGS_DATA_IN;
  request.header.DataTransferLength = 512;
  request.header.TimeOutValue = 2;
  request.header.DataBufferOffset = offsetof(AtaRequest, data);
  request.header.CurrentTaskFile[1] = 0x01;
  request.header.CurrentTaskFile[6] = 0xEC;
  return request;
}

DWORD Send(int fd, DWORD controlCode, void* request, DWORD size) {
  DWORD returned = 0;
  SetLastError(0);
  EXPECT_FALSE(LinuxDriveControl(fd, controlCode, request, size, request, size,
                                 &returned));
  return GetLastError();
}

TEST_F(NotADisk, AtaPassThroughChecksTheRequestBeforeSending) {
  struct Case {
    const char* what;
    void (*change)(AtaRequest*);
    DWORD size;
    DWORD error;
  } cases[] = {
      {"good request, no SG_IO on /dev/null", [](AtaRequest*) {},
       sizeof(AtaRequest), ERROR_NOT_SUPPORTED},
      {"wrong header length", [](AtaRequest* r) { r->header.Length = sizeof(ATA_PASS_THROUGH_EX) + 4; },
       sizeof(AtaRequest), ERROR_INVALID_PARAMETER},
      {"data beyond the buffer", [](AtaRequest* r) { r->header.DataTransferLength = 4096; },
       sizeof(AtaRequest), ERROR_INVALID_PARAMETER},
      {"data without a direction", [](AtaRequest* r) { r->header.AtaFlags = 0; },
       sizeof(AtaRequest), ERROR_INVALID_PARAMETER},
      {"data out: never written to a drive",
       [](AtaRequest* r) { r->header.AtaFlags = ATA_FLAGS_DATA_IN | 0x04; },
       sizeof(AtaRequest), ERROR_NOT_SUPPORTED},
      {"buffer shorter than the header", [](AtaRequest*) {}, 8,
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    AtaRequest request = IdentifyRequest();
    c.change(&request);
    EXPECT_EQ(Send(fd_, IOCTL_ATA_PASS_THROUGH, &request, c.size), c.error) << c.what;
  }
}

TEST_F(NotADisk, OtherRequestsFailAsTheWindowsStackRefusesThem) {
  struct ScsiRequest {
    SCSI_PASS_THROUGH header;
    ULONG filler;
    UCHAR sense[32];
    UCHAR data[512];
  } scsi;
  memset(&scsi, 0, sizeof scsi);
  scsi.header.Length = sizeof(SCSI_PASS_THROUGH);
  scsi.header.CdbLength = 12;
  scsi.header.SenseInfoLength = 24;
  scsi.header.DataIn = SCSI_IOCTL_DATA_IN;
  scsi.header.DataTransferLength = 512;
  scsi.header.DataBufferOffset = offsetof(ScsiRequest, data);
  scsi.header.SenseInfoOffset = offsetof(ScsiRequest, sense);
  EXPECT_EQ(Send(fd_, IOCTL_SCSI_PASS_THROUGH, &scsi, sizeof scsi), ERROR_NOT_SUPPORTED);
  scsi.header.CdbLength = 17;
  EXPECT_EQ(Send(fd_, IOCTL_SCSI_PASS_THROUGH, &scsi, sizeof scsi), ERROR_INVALID_PARAMETER);
  // ATA PASS-THROUGH (16), as the USB transport sends it: taken and sent.
  scsi.header.CdbLength = 16;
  EXPECT_EQ(Send(fd_, IOCTL_SCSI_PASS_THROUGH, &scsi, sizeof scsi), ERROR_NOT_SUPPORTED);
  scsi.header.CdbLength = 12;
  scsi.header.SenseInfoOffset = sizeof scsi - 8;
  EXPECT_EQ(Send(fd_, IOCTL_SCSI_PASS_THROUGH, &scsi, sizeof scsi), ERROR_INVALID_PARAMETER);

  UCHAR ide[12 + 512] = {0, 1, 0, 0, 0, 0, 0xEC, 0, 0x00, 0x02, 0, 0};
  EXPECT_EQ(Send(fd_, IOCTL_IDE_PASS_THROUGH, ide, sizeof ide), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(Send(fd_, IOCTL_IDE_PASS_THROUGH, ide, 100), ERROR_INVALID_PARAMETER);

  STORAGE_PROPERTY_QUERY query;
  memset(&query, 0, sizeof query);
  UCHAR answer[DescriptorRoom];
  DWORD returned = 0;
  EXPECT_FALSE(LinuxDriveControl(fd_, IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                 sizeof query, answer, sizeof answer, &returned));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED) << "not a block device";

  EXPECT_EQ(Send(fd_, 0x12345, answer, sizeof answer), ERROR_INVALID_FUNCTION);
}


// What the kernel writes back into the SG_IO header, read into the exchange
// and then into what a Windows caller sees: the driver's "sense follows" bit
// alone is no failure, a residue only counts within the length.
TEST(ExchangeFromSgIoHeader, ReadsTheKernelsAnswer) {
  // Descriptor format, ATA Status Return: error 04h, count 1, status 41h.
  UCHAR aborted[] = {0x72, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x09, 0x0C, 0x00,
                     0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x41};
  struct Case {
    const char* what;
    unsigned char status;
    unsigned char senseWritten;
    unsigned short hostStatus, driverStatus;
    int resid;
    unsigned transferred;
    unsigned driverBitsKept;
    BOOL carriedOut;
    DWORD error;
    BOOL taskFileResult;
    const char* taskFile;
  } cases[] = {
      {"good, all data", 0x00, 0, 0, 0, 0, 512, 0, TRUE, 0, TRUE, "00 01 00 4F C2 40 50"},
      {"good, half the data", 0x00, 0, 0, 0, 256, 256, 0, TRUE, 0, TRUE, "00 01 00 4F C2 40 50"},
      {"good, no data moved", 0x00, 0, 0, 0, 512, 0, 0, TRUE, 0, TRUE, "00 01 00 4F C2 40 50"},
      {"residue beyond the length", 0x00, 0, 0, 0, 600, 512, 0, TRUE, 0, TRUE, "00 01 00 4F C2 40 50"},
      {"negative residue", 0x00, 0, 0, 0, -4, 512, 0, TRUE, 0, TRUE, "00 01 00 4F C2 40 50"},
      {"check condition, driver says sense follows", 0x02, sizeof aborted, 0, 0x08, 0, 512, 0, TRUE,
       0, TRUE, "04 01 00 00 00 40 41"},
      {"driver error with sense", 0x02, sizeof aborted, 0, 0x08 | 0x01, 0, 512, 1, FALSE,
       ERROR_IO_DEVICE, FALSE, ""},
      {"driver timeout", 0x00, 0, 0, 0x06, 0, 512, 6, FALSE, ERROR_IO_DEVICE, FALSE, ""},
      {"host timed out", 0x00, 0, 0x03, 0, 0, 512, 0, FALSE, ERROR_SEM_TIMEOUT, FALSE, ""},
      {"host lost the device", 0x00, 0, 0x01, 0x08, 0, 512, 0, FALSE, ERROR_IO_DEVICE, FALSE, ""},
  };
  for (const Case& c : cases) {
    UCHAR sense[SenseBufferBytes] = {0};
    memcpy(sense, aborted, c.senseWritten);
    sg_io_hdr_t header;
    memset(&header, 0, sizeof header);
    header.dxfer_len = 512;
    header.status = c.status;
    header.sb_len_wr = c.senseWritten;
    header.host_status = c.hostStatus;
    header.driver_status = c.driverStatus;
    header.resid = c.resid;
    ScsiExchange exchange;
    memset(&exchange, 0, sizeof exchange);
    exchange.sense = sense;
    exchange.senseRoom = sizeof sense;
    ExchangeFromSgIoHeader(header, &exchange);
    EXPECT_EQ(exchange.scsiStatus, c.status) << c.what;
    EXPECT_EQ(exchange.senseLength, c.senseWritten) << c.what;
    EXPECT_EQ(exchange.transferred, c.transferred) << c.what;
    EXPECT_EQ(exchange.hostStatus, c.hostStatus) << c.what;
    EXPECT_EQ(exchange.driverStatus, c.driverBitsKept) << c.what;
    DWORD error = 0;
    EXPECT_EQ(ExchangeCarriedOut(exchange, &error), c.carriedOut) << c.what;
    if (!c.carriedOut) {
      EXPECT_EQ(error, c.error) << c.what;
    }
    UCHAR taskFile[7] = {0x00, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0};
    error = 0;
    EXPECT_EQ(TaskFileFromExchange(exchange, taskFile, &error), c.taskFileResult) << c.what;
    if (c.taskFileResult) {
      char text[32];
      snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X %02X", taskFile[0], taskFile[1],
               taskFile[2], taskFile[3], taskFile[4], taskFile[5], taskFile[6]);
      EXPECT_STREQ(text, c.taskFile) << c.what;
    }
  }
}

// The request header SG_IO gets: the exchange's buffers and direction, and a
// timeout that lets a disk in standby spin up, whatever the request asked.
TEST(SgIoHeaderFromExchange, GivesEveryCommandTimeToSpinUp) {
  struct Case {
    ScsiDirection direction;
    unsigned timeoutMs;
    int dxferDirection;
    unsigned dxferLength;
    unsigned timeout;
  } cases[] = {
      {ScsiDataIn, 2000, SG_DXFER_FROM_DEV, 512, 30000},
      {ScsiNoData, 2000, SG_DXFER_NONE, 0, 30000},
      {ScsiNoData, 0, SG_DXFER_NONE, 0, 30000},
      {ScsiDataOut, 10000, SG_DXFER_TO_DEV, 512, 30000},
      {ScsiDataIn, 30000, SG_DXFER_FROM_DEV, 512, 30000},
      {ScsiDataIn, 60000, SG_DXFER_FROM_DEV, 512, 60000},
  };
  for (const Case& c : cases) {
    UCHAR cdb[16] = {0x85};
    UCHAR data[512];
    UCHAR sense[SenseBufferBytes];
    ScsiExchange exchange;
    memset(&exchange, 0, sizeof exchange);
    exchange.cdb = cdb;
    exchange.cdbLength = sizeof cdb;
    exchange.direction = c.direction;
    exchange.data = data;
    exchange.dataLength = sizeof data;
    exchange.sense = sense;
    exchange.senseRoom = sizeof sense;
    exchange.timeoutMs = c.timeoutMs;
    sg_io_hdr_t header;
    SgIoHeaderFromExchange(exchange, &header);
    EXPECT_EQ(header.interface_id, 'S') << c.timeoutMs;
    EXPECT_EQ(header.dxfer_direction, c.dxferDirection) << c.timeoutMs;
    EXPECT_EQ(header.dxfer_len, c.dxferLength) << c.timeoutMs;
    EXPECT_EQ(header.dxferp, c.dxferLength ? static_cast<void*>(data) : nullptr) << c.timeoutMs;
    EXPECT_EQ(header.cmdp, cdb);
    EXPECT_EQ(header.cmd_len, 16);
    EXPECT_EQ(header.sbp, sense);
    EXPECT_EQ(header.mx_sb_len, SenseBufferBytes);
    EXPECT_EQ(header.timeout, c.timeout) << c.timeoutMs;
  }
}

}  // namespace

namespace {

// A disk named by its device numbers gets the number the drive list gives
// it; its partitions and devices that are no numbered disk get none.
TEST(LinuxDriveOfDevice, TheNumberOfTheWholeDisk) {
  WorkingFolder folder;
  FakeSysfs sys(folder.path());
  sys.AddDisk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", 8, 0, "sda", "ATA",
              "DISK A", "1.0");
  sys.AddDisk("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", 8, 16, "sdb", "ATA",
              "DISK B", "1.0");
  sys.AddNvmeNamespace("pci0000:00/0000:00:03.0/nvme/nvme0", 0, "nvme0n1", "NVME", "S1", "F1");
  sys.AddDisk("virtual/block/loop0", 7, 0, "loop0", "", "", "");
  MakeBlockFolder(folder.path(), {"sda", "sdb", "nvme0n1", "loop0"});
  struct Case {
    unsigned major, minor;
    int drive;
  } cases[] = {{8, 0, 0}, {8, 16, 1}, {259, 0, 2}, {259, 1, -1} /* nvme0n1p1 */,
               {7, 0, -1} /* loop0 */, {8, 32, -1} /* no such device */};
  for (const Case& c : cases)
    EXPECT_EQ(LinuxDriveOfDevice(folder.path().c_str(), c.major, c.minor), c.drive)
        << c.major << ":" << c.minor;
  EXPECT_EQ(LinuxDriveOfDisk(folder.path().c_str(), "nvme0n1"), 2);
  EXPECT_EQ(LinuxDriveOfDisk(folder.path().c_str(), "sdb1"), -1);
}

TEST(LinuxDriveOfPath, OnlyBlockDevicesCount) {
  WorkingFolder folder;
  WriteWholeFile("plain", "x");
  for (const char* path : {"/dev/null", "/dev/zero", "plain", "/dev/drevix-none", "/"})
    EXPECT_EQ(LinuxDriveOfPath("/sys", path), -1) << path;
  EXPECT_EQ(DriveNumberOfPath("0"), DrivePathNone);
  EXPECT_EQ(DriveNumberOfPath("sda1"), DrivePathNone);  // no whole disk, no path
  EXPECT_EQ(DriveNumberOfPath("/dev/null"), DrivePathNotADrive);
  EXPECT_EQ(DriveNumberOfPath("./plain"), DrivePathNotADrive);
}

}  // namespace

namespace {

// The opens of folders and files inside a tree, as inotify sees them on each
// of its folders: a folder's own open is reported on its watch with no name,
// a file's on its folder's watch by name.
class TreeOpens {
 public:
  explicit TreeOpens(const std::string& root) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    watching_ = fd_;
    nftw(root.c_str(), Watch, 16, FTW_PHYS);
    Take();  // the walk's own opens
  }
  ~TreeOpens() { close(fd_); }

  struct Count {
    int folders, files;
  };
  // The opens since the last call.
  Count Take() {
    Count count = {0, 0};
    alignas(inotify_event) char events[64 * 1024];
    ssize_t length;
    while ((length = read(fd_, events, sizeof events)) > 0) {
      for (char* at = events; at < events + length;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_OPEN) && (event->mask & IN_ISDIR) && event->len == 0)
          count.folders++;
        if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR)) count.files++;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return count;
  }

 private:
  static int Watch(const char* path, const struct stat*, int kind, struct FTW*) {
    if (kind == FTW_D) inotify_add_watch(watching_, path, IN_OPEN);
    return 0;
  }
  static int watching_;
  int fd_;
};
int TreeOpens::watching_ = -1;

// A machine of a SATA disk, a USB disk and an NVMe namespace with its
// partition, and a loop device: every query the program asks of the tree.
struct Machine {
  explicit Machine(const std::string& root) : root(root) {
    FakeSysfs sys(root);
    sys.AddDisk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", 8, 0, "sda",
                "ATA     ", "DRVX SATA DISK  ", "S1.0");
    sys.AddFile("pci0000:00/0000:00:1f.2/ata1/link1/ata_link/link1/sata_spd", "6.0 Gbps\n");
    sys.AddDisk("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host8/target8:0:0/8:0:0:0", 8, 16,
                "sdb", "JetFlash", "Transcend 16GB  ", "1100");
    sys.AddNvmeNamespace("pci0000:00/0000:00:03.0/nvme/nvme0", 0, "nvme0n1",
                         "QEMU NVMe Ctrl", "DRVXNVME0004", "7.2.22  ");
    sys.AddFile("pci0000:00/0000:00:03.0/nvme/nvme0/nvme0n1/nsid", "1\n");
    MakeBlockFolder(root, {"nvme0n1", "sdb", "loop0", "sda"});
    WriteWholeFile(root + "/block/sda/size", "2097152\n");
    WriteWholeFile(root + "/block/nvme0n1/size", "524288\n");
  }

  // What each query answers, one line each.
  std::string Answers() const {
    const char* sys = root.c_str();
    std::string text;
    // The drive list: 99 tries, the name and size of each drive found.
    for (unsigned drive = 0; drive < 99; drive++) {
      char path[64];
      uint64_t bytes = 0;
      if (LinuxDiskPathAndSize(sys, drive, path, sizeof path, &bytes))
        text += std::to_string(drive) + " " + path + " " + std::to_string(bytes) + "\n";
    }
    struct Device {
      unsigned major, minor;
    } devices[] = {{8, 0}, {8, 16}, {259, 0}, {259, 1}, {8, 32}};
    for (const Device& d : devices) {
      text += std::to_string(d.major) + ":" + std::to_string(d.minor) + " drive " +
              std::to_string(LinuxDriveOfDevice(sys, d.major, d.minor)) + " nvme " +
              std::to_string(IsNvmeNamespaceDisk(sys, d.major, d.minor)) + " nsid " +
              std::to_string(NvmeNamespaceIdOfDisk(sys, d.major, d.minor));
      UCHAR answer[DescriptorRoom];
      DWORD returned = 0, error = 0;
      if (DescribeLinuxDisk(sys, d.major, d.minor, answer, sizeof answer, &returned, &error))
        text += " bus " + std::to_string(Word(answer, kBusAt)) + " [" +
                TextAt(answer, kVendorAt) + "][" + TextAt(answer, kProductAt) + "][" +
                TextAt(answer, kRevisionAt) + "] " + std::to_string(returned);
      else
        text += " error " + std::to_string(error);
      text += "\n";
    }
    for (const char* name : {"sdb", "nvme0n1", "loop0"})
      text += std::string(name) + " is drive " + std::to_string(LinuxDriveOfDisk(sys, name)) + "\n";
    return text;
  }

  std::string root;
};

TEST(LinuxDisks, TheTreeIsReadOnceHoweverManyQueriesAreAsked) {
  WorkingFolder folder;
  ForgetLinuxDisks();
  Machine machine(folder.path());
  TreeOpens opens(folder.path());
  const std::string answers = machine.Answers();
  // The answers as the tree gives them, checked by hand against it.
  EXPECT_EQ(answers,
            "0 /dev/sda 1073741824\n"
            "1 /dev/sdb 0\n"
            "2 /dev/nvme0n1 268435456\n"
            "8:0 drive 0 nvme 0 nsid 0 bus 11 [ATA     ][DRVX SATA DISK  ][S1.0] 67\n"
            "8:16 drive 1 nvme 0 nsid 0 bus 7 [JetFlash][Transcend 16GB  ][1100] 67\n"
            "259:0 drive 2 nvme 1 nsid 1 bus 17 [NVMe    ][QEMU NVMe Ctrl][7.2.22  ] 82\n"
            "259:1 drive -1 nvme 0 nsid 0 error 50\n"
            "8:32 drive -1 nvme 0 nsid 0 error 2\n"
            "sdb is drive 1\n"
            "nvme0n1 is drive 2\n"
            "loop0 is drive -1\n");
  const TreeOpens::Count first = opens.Take();
  // The block folder once, and the SATA disk's port for its link speed.
  EXPECT_EQ(first.folders, 2);
  EXPECT_GT(first.files, 0);
  for (int round = 0; round < 3; round++) {
    EXPECT_EQ(machine.Answers(), answers) << round;
    const TreeOpens::Count again = opens.Take();
    EXPECT_EQ(again.folders, 0) << "round " << round;
    EXPECT_EQ(again.files, 0) << "round " << round;
  }
}

// A change to a tree already read shows once the disks are forgotten; a
// query of another tree reads that tree, whatever the first one held.
TEST(LinuxDisks, ForgettingOrAnotherTreeReadsAfresh) {
  WorkingFolder first, second;
  ForgetLinuxDisks();
  MakeBlockFolder(first.path(), {"sda"});
  MakeBlockFolder(second.path(), {"nvme0n1", "sdc", "sdb"});
  EXPECT_EQ(DiskName(first.path(), 1), "(none)");
  MakeFolder(first.path() + "/block/sdb");
  EXPECT_EQ(DiskName(first.path(), 1), "(none)") << "kept from the first listing";
  EXPECT_EQ(DiskName(second.path(), 1), "sdc");
  EXPECT_EQ(DiskName(first.path(), 1), "sdb") << "listed again after the other tree";
  MakeFolder(first.path() + "/block/sdaa");
  ForgetLinuxDisks();
  EXPECT_EQ(DiskName(first.path(), 2), "sdaa");
}

}  // namespace
