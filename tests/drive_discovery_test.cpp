// What the storage stack says of the drives: the list before the prompt and
// the bus type that picks the transport.
#include <gtest/gtest.h>

#include <string.h>

#include "common/little_endian.h"
#include "device/drive_access.h"
#include "device/request_layouts.h"
#include "device/transports.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

// A descriptor answer cut to `size` bytes: the two text offsets and the bus
// type as given, each text placed at its offset (without its terminating
// zero where it is cut) if the offset lies within the first 8 KiB.
std::vector<UCHAR> DescriptorAnswer(size_t size, DWORD vendorAt, const std::string& vendor,
                                    DWORD productAt, const std::string& product,
                                    DWORD busType = BusTypeSata) {
  std::vector<UCHAR> bytes(8192, 0);
  PutLeAt(bytes.data(), 0, sizeof(STORAGE_DEVICE_DESCRIPTOR), 4);
  PutLeAt(bytes.data(), 4, static_cast<DWORD>(size), 4);
  PutLeAt(bytes.data(), DescriptorVendorIdOffsetAt, vendorAt, 4);
  PutLeAt(bytes.data(), DescriptorProductIdOffsetAt, productAt, 4);
  PutLeAt(bytes.data(), DescriptorBusTypeAt, busType, 4);
  if (vendorAt + vendor.size() < bytes.size()) memcpy(&bytes[vendorAt], vendor.data(), vendor.size());
  if (productAt + product.size() < bytes.size()) memcpy(&bytes[productAt], product.data(), product.size());
  bytes.resize(size);
  return bytes;
}

std::string ListedDrives() { return CaptureConsole([] { ListDrives(); }); }

void ExpectOneQueryAsked(const SimRequest& query) {
  EXPECT_EQ(query.controlCode, static_cast<DWORD>(0x2D1400));
  EXPECT_EQ(query.inLength, 12u);
  EXPECT_EQ(query.in, std::vector<UCHAR>(12, 0));  // device property, standard query
  EXPECT_EQ(query.outLength, static_cast<DWORD>(DescriptorAnswerBytes));
  EXPECT_EQ(query.outAtEntry, std::vector<UCHAR>(DescriptorAnswerBytes, 0));
}

TEST(ListDrives, ListsDrivesThatAnswerBetweenZeroAnd98) {
  ResetTool();
  SimAddDrive(0);
  SimDrive& second = SimAddDrive(2);
  second.vendor = "WDC     ";
  second.product = "WD20EARS-00MVWB0";
  SimAddDrive(12).product = "";
  SimAddDrive(13).queryFailWith = ERROR_NOT_SUPPORTED;
  SimAddDrive(99);
  EXPECT_EQ(ListedDrives(),
            " 0: ATA     SIM DRIVE\n"
            " 2: WDC     WD20EARS-00MVWB0\n"
            "12: ATA     \n");
  ASSERT_EQ(SimOpens().size(), 99u);
  EXPECT_EQ(SimOpens().front().path, "\\\\.\\PhysicalDrive0");
  EXPECT_EQ(SimOpens().back().path, "\\\\.\\PhysicalDrive98");
  EXPECT_EQ(SimOpenHandles(), 0);
  ASSERT_EQ(SimRequests().size(), 4u);
  ExpectOneQueryAsked(SimRequests()[0]);
}

TEST(ListDrives, NoDriveNoLine) {
  ResetTool();
  EXPECT_EQ(ListedDrives(), "");
  EXPECT_TRUE(SimRequests().empty());
}

TEST(ListDrives, TextsComeOnlyFromWhatTheStackReturned) {
  const std::string longText(200, 'A');
  struct Case {
    const char* name;
    std::vector<UCHAR> answer;
    bool reports;  // the stack reports `returned` instead of the bytes written
    DWORD returned;
    const char* line;
  } cases[] = {
      {"both texts", DescriptorAnswer(64, 40, "ST", 50, "9500325AS"), false, 0, " 0: ST9500325AS\n"},
      {"vendor offset 0", DescriptorAnswer(64, 0, "", 50, "9500325AS"), false, 0, " 0: 9500325AS\n"},
      {"product offset 0", DescriptorAnswer(64, 40, "Generic", 0, ""), false, 0, " 0: Generic\n"},
      {"vendor at the end of the answer", DescriptorAnswer(64, 64, "XX", 50, "Disk"), false, 0,
       " 0: Disk\n"},
      {"vendor past the end of the answer", DescriptorAnswer(64, 100, "XX", 50, "Disk"), false, 0,
       " 0: Disk\n"},
      {"offsets past the 4,096 bytes", DescriptorAnswer(64, 5000, "XX", 0xFFFFFFFF, ""), false, 0,
       " 0: \n"},
      {"answer too short for the offsets", DescriptorAnswer(14, 0, "", 0, ""), false, 0, " 0: \n"},
      {"text cut at the end of the answer", DescriptorAnswer(60, 40, "", 50, longText), false, 0,
       " 0: AAAAAAAAAA\n"},
      {"text cut at the end of the 4,096 bytes", DescriptorAnswer(4200, 0, "", 4090, longText), false,
       0, " 0: AAAAAA\n"},
      {"text cut at the count the stack reports", DescriptorAnswer(100, 40, "", 50, longText), true,
       60, " 0: AAAAAAAAAA\n"},
      {"stack reports more than the buffer", DescriptorAnswer(4096, 0, "", 4090, longText), true,
       100000, " 0: AAAAAA\n"},
      // A stack that succeeds and reports 0 bytes is taken to have filled the
      // buffer: an answer, not a drive without one.
      {"stack reports 0 bytes", DescriptorAnswer(64, 40, "ST", 50, "9500325AS"), true, 0,
       " 0: ST9500325AS\n"},
  };
  for (const Case& c : cases) {
    ResetTool();
    SimDrive& drive = SimAddDrive(0);
    drive.descriptor = c.answer;
    drive.reportsReturned = c.reports;
    drive.reportedReturned = c.returned;
    EXPECT_EQ(ListedDrives(), c.line) << c.name;
  }
}

// Where the system names its disks (Linux), each line starts with the name
// and the size in three significant figures of decimal units, rounded half
// up; the vendor and product texts follow as on Windows. Each size below
// worked out by hand from the byte count.
TEST(ListDrives, SystemNameAndSizeBeforeTheTexts) {
  struct Case {
    const char* name;
    uint64_t bytes;
    const char* line;
  } cases[] = {
      {"/dev/sda", 1073741824, " 0: /dev/sda     1.07 GB  ATA     SIM DRIVE\n"},
      {"/dev/sdb", 536870912, " 0: /dev/sdb      537 MB  ATA     SIM DRIVE\n"},
      {"/dev/sdc", 268435456, " 0: /dev/sdc      268 MB  ATA     SIM DRIVE\n"},
      {"/dev/sdd", 1000204886016, " 0: /dev/sdd     1.00 TB  ATA     SIM DRIVE\n"},
      {"/dev/sde", 500107862016, " 0: /dev/sde      500 GB  ATA     SIM DRIVE\n"},
      {"/dev/sdf", 12000138625024, " 0: /dev/sdf     12.0 TB  ATA     SIM DRIVE\n"},
      // 999.9996 MB rounds up into the next unit; 1.005 kB rounds half up.
      {"/dev/sdg", 999999600, " 0: /dev/sdg     1.00 GB  ATA     SIM DRIVE\n"},
      {"/dev/sdh", 1005, " 0: /dev/sdh     1.01 kB  ATA     SIM DRIVE\n"},
      {"/dev/sdi", 1004, " 0: /dev/sdi     1.00 kB  ATA     SIM DRIVE\n"},
      {"/dev/sdj", 999, " 0: /dev/sdj       999 B  ATA     SIM DRIVE\n"},
      {"/dev/sdk", 0, " 0: /dev/sdk         0 B  ATA     SIM DRIVE\n"},
      {"/dev/sdl", UINT64_MAX, " 0: /dev/sdl     18.4 EB  ATA     SIM DRIVE\n"},
      {"/dev/nvme0n1", 268435456, " 0: /dev/nvme0n1  268 MB  ATA     SIM DRIVE\n"},
      {"/dev/nvme10n11", 99950000, " 0: /dev/nvme10n11  100 MB  ATA     SIM DRIVE\n"},
  };
  for (const Case& c : cases) {
    ResetTool();
    SimDrive& drive = SimAddDrive(0);
    drive.systemName = c.name;
    drive.systemBytes = c.bytes;
    EXPECT_EQ(ListedDrives(), c.line) << c.bytes;
  }
  // One printer for both forms: a drive the system gives no name keeps the
  // Windows line beside one it names.
  ResetTool();
  SimAddDrive(1);
  SimDrive& named = SimAddDrive(3);
  named.systemName = "/dev/sdb";
  named.systemBytes = 4000787030016;
  named.vendor = "WDC     ";
  named.product = "WD40EFRX-68N32N0";
  EXPECT_EQ(ListedDrives(),
            " 1: ATA     SIM DRIVE\n"
            " 3: /dev/sdb     4.00 TB  WDC     WD40EFRX-68N32N0\n");
}

// A drive this user may not open for reading and writing: on Linux the bus
// query asks for no access and still learns the bus (an NVMe disk stays
// NVMe); Windows opens for the query as for every operation and learns
// nothing.
TEST(QueryBusType, DriveTheUserMayNotOpen) {
  ResetTool();
  SimDrive& drive = SimAddDrive(2);
  drive.busType = BusTypeNvme;
  drive.openFailWith = ERROR_ACCESS_DENIED;
  QueryBusType(2);
  ASSERT_EQ(SimOpens().size(), 1u);
  EXPECT_EQ(SimOpenHandles(), 0);
#ifdef _WIN32
  EXPECT_EQ(DriveBusType, 0);
  EXPECT_EQ(SimOpens()[0].access, GENERIC_READ | GENERIC_WRITE);
  EXPECT_TRUE(SimRequests().empty());
#else
  EXPECT_EQ(DriveBusType, BusTypeNvme);
  EXPECT_EQ(SimOpens()[0].access, 0u);
  ASSERT_EQ(SimRequests().size(), 1u);
  ExpectOneQueryAsked(SimRequests()[0]);
#endif
  // The list opens for reading and writing on both systems: the drive is
  // not in it.
  ResetTool();
  SimAddDrive(2).openFailWith = ERROR_ACCESS_DENIED;
  EXPECT_EQ(ListedDrives(), "");
}

TEST(QueryBusType, KeepsTheLowByteOfWhatTheStackAnswers) {
  struct Case {
    const char* name;
    bool present;
    DWORD queryFailWith;
    std::vector<UCHAR> answer;
    UCHAR before, after;
    bool reportsNothing = false;  // the query succeeds with 0 bytes returned
  } cases[] = {
      {"SATA", true, 0, {}, 0, BusTypeSata},
      {"USB", true, 0, DescriptorAnswer(64, 40, "", 0, "", BusTypeUsb), 0, 7},
      {"high bytes dropped", true, 0, DescriptorAnswer(64, 40, "", 0, "", 0x0307), 0, 7},
      {"short answer", true, 0, DescriptorAnswer(20, 0, "", 0, "", BusTypeUsb), 7, 0},
      {"absent drive", false, 0, {}, 0, 0},
      {"absent drive, earlier value", false, 0, {}, 11, 11},
      {"query fails", true, ERROR_NOT_SUPPORTED, {}, 3, 3},
      {"USB, 0 bytes returned", true, 0, DescriptorAnswer(64, 40, "", 0, "", BusTypeUsb), 0, 7, true},
  };
  for (const Case& c : cases) {
    ResetTool();
    if (c.present) {
      SimDrive& drive = SimAddDrive(4);
      drive.queryFailWith = c.queryFailWith;
      drive.descriptor = c.answer;
      drive.reportsReturned = c.reportsNothing;
    }
    DriveBusType = c.before;
    QueryBusType(4);
    EXPECT_EQ(DriveBusType, c.after) << c.name;
    ASSERT_EQ(SimOpens().size(), 1u) << c.name;
    EXPECT_EQ(SimOpens()[0].path, "\\\\.\\PhysicalDrive4") << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
    EXPECT_EQ(SimRequests().size(), c.present ? 1u : 0u) << c.name;
    if (c.present) ExpectOneQueryAsked(SimRequests()[0]);
  }
}

TEST(DriveChoice, AbsentDriveRunsOverAta) {
  WorkingFolder folder;
  std::string console = RunToolCapture({"3y"});
  EXPECT_NE(console.find("Drive: 3(ATA)\n"), std::string::npos) << console;
  EXPECT_EQ(Transport, TransportAta);
}

TEST(DriveChoice, PromptFollowsAnEmptyListAndTakesDrive99) {
  WorkingFolder folder;
  SimAddDrive(99);
  std::string console = RunToolCapture({}, "99y\n");
  const std::string start =
      "Drevix v0.6a by Halvorsk\n"
      "Please select drive number:"
      "Drive: 99(ATA)\n"
      "Identify - ok!\n";
  EXPECT_EQ(console.substr(0, start.size()), start) << console;
  for (const SimOpen& open : SimOpens())
    if (open.path == "\\\\.\\PhysicalDrive99") return;
  ADD_FAILURE() << "drive 99 never opened";
}

}  // namespace
