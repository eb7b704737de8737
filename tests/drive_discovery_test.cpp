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
