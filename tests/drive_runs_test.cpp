// Whole drive-mode runs against a simulated drive that answers with a real
// drive's blocks: the console, the report and the dump files, over each
// transport, and the runs where the drive or its bridge refuses.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "device/drive_access.h"
#include "device/transports.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

const char kRealDrive[] = "Hitachi_HDS721010CLA632";

// What two independent decoders make of that drive's blocks.
const std::string kIdentifyLines =
    "Model: Hitachi HDS721010CLA632                 \n"
    "Fw   : JP4OA41A\n"
    "Size : 953869 MB\n";
const std::string kSmartTable =
    "\nSmart:\n"
    " id val            raw\n"
    "001 100              0\n"
    "002 136             95\n"
    "003 122    25790251315\n"
    "004 100             44\n"
    "005 100        2818091\n"
    "007 100              0\n"
    "008 140             30\n"
    "009  99           8055\n"
    "010 100              0\n"
    "012 100             44\n"
    "183 100              0\n"
    "184 100              0\n"
    "185  94         458751\n"
    "187 100        1114112\n"
    "188 100     8590917686\n"
    "189 100              0\n"
    "190  70      438435870\n"
    "192 100             48\n"
    "193 100             48\n"
    "194 200   158915035166\n"
    "196 100             43\n"
    "197 100              1\n"
    "198 100              0\n"
    "199 200              0\n";

const std::string kBanner = "Drevix v0.6a by Halvorsk\n";

// Drive 0 answering with the real drive's blocks.
SimDrive& RealDrive() {
  SimDrive& drive = SimAddDrive(0);
  std::string identify = RealDriveBlock(kRealDrive, "id.bin");
  std::string smart = RealDriveBlock(kRealDrive, "smart.bin");
  EXPECT_EQ(identify.size(), 512u);
  EXPECT_EQ(smart.size(), 512u);
  memcpy(drive.identify, identify.data(), 512);
  memcpy(drive.smart, smart.data(), 512);
  return drive;
}

TEST(DriveRun, RealDriveDataReachesConsoleReportAndDumps) {
  struct Case {
    const char* name;
    DWORD major, minor;
    UCHAR busType;
    const char* driveLine;
    DWORD commandRequest;
  } cases[] = {
      {"SATA drive, version 10.0", 10, 0, BusTypeSata, "Drive: 0(ATA)\n", IOCTL_ATA_PASS_THROUGH},
      {"SATA drive, version 5.0", 5, 0, BusTypeSata, "Drive: 0(ATA)\n", IOCTL_IDE_PASS_THROUGH},
      {"USB drive", 10, 0, BusTypeUsb, "Drive: 0(USB)\n", IOCTL_SCSI_PASS_THROUGH},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    SimSetVersion(c.major, c.minor, "");
    RealDrive().busType = c.busType;
    std::string console = RunToolCapture({"0y"});
    EXPECT_EQ(console, kBanner + c.driveLine + "Identify - ok!\n" + kIdentifyLines +
                           "Smart - ok!\n" + kSmartTable)
        << c.name;
    EXPECT_EQ(ReadWholeFile("drevix.txt"),
              Crlf("v0.6a\n" + std::string(c.driveLine) + kIdentifyLines + kSmartTable))
        << c.name;
    EXPECT_EQ(ReadWholeFile("id.bin"), RealDriveBlock(kRealDrive, "id.bin")) << c.name;
    EXPECT_EQ(ReadWholeFile("smart.bin"), RealDriveBlock(kRealDrive, "smart.bin")) << c.name;

    std::vector<DWORD> codes;
    for (const SimRequest& request : SimRequests()) codes.push_back(request.controlCode);
    EXPECT_EQ(codes, (std::vector<DWORD>{IOCTL_STORAGE_QUERY_PROPERTY, c.commandRequest,
                                         c.commandRequest, c.commandRequest}))
        << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

// The CDBs of the run's IOCTL_SCSI_PASS_THROUGH requests, CdbLength bytes each.
std::vector<std::string> CdbsSent() {
  std::vector<std::string> cdbs;
  for (const SimRequest& request : SimRequests()) {
    if (request.controlCode != IOCTL_SCSI_PASS_THROUGH) continue;
    SCSI_PASS_THROUGH header;
    memcpy(&header, request.in.data(), sizeof header);
    cdbs.push_back(Hex(header.Cdb, header.CdbLength));
  }
  return cdbs;
}

const char kIdentify12[] = "A1 08 0E 00 01 00 00 00 00 EC 00 00";
const char kIdentify16[] = "85 08 0E 00 00 00 01 00 00 00 00 00 00 00 EC 00";
const char kSmartEnable12[] = "A1 06 0C D8 00 00 4F C2 40 B0 00 00";
const char kSmartEnable16[] = "85 06 0C 00 D8 00 00 00 00 00 4F 00 C2 40 B0 00";
const char kSmartRead16[] = "85 08 0E 00 D0 00 01 00 00 00 4F 00 C2 40 B0 00";

// A bridge that refuses ATA PASS-THROUGH (12) as an unknown command and
// serves the 16-byte one gives the run of a good USB drive; IDENTIFY is tried
// as 12 then 16 bytes, the SMART commands go out as 16 bytes only.
TEST(DriveRun, BridgeRefusingTheTwelveByteCommandRunsOnSixteenBytes) {
  struct Case {
    const char* name;
    std::vector<UCHAR> sense;
  } cases[] = {
      {"fixed sense, invalid operation code",
       {0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00}},
      {"descriptor sense, invalid field in CDB", {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    SimDrive& drive = RealDrive();
    drive.busType = BusTypeUsb;
    drive.scsiStatus = 0x02;
    drive.sense = c.sense;
    drive.serves16ByteCdb = true;
    std::string console = RunToolCapture({"0y"});
    EXPECT_EQ(console, kBanner + "Drive: 0(USB)\n" + "Identify - ok!\n" + kIdentifyLines +
                           "Smart - ok!\n" + kSmartTable)
        << c.name;
    EXPECT_EQ(ReadWholeFile("drevix.txt"),
              Crlf("v0.6a\nDrive: 0(USB)\n" + kIdentifyLines + kSmartTable))
        << c.name;
    EXPECT_EQ(ReadWholeFile("id.bin"), RealDriveBlock(kRealDrive, "id.bin")) << c.name;
    EXPECT_EQ(ReadWholeFile("smart.bin"), RealDriveBlock(kRealDrive, "smart.bin")) << c.name;
    EXPECT_EQ(CdbsSent(), (std::vector<std::string>{kIdentify12, kIdentify16, kSmartEnable16,
                                                     kSmartRead16}))
        << c.name;
    EXPECT_EQ(SimRequests().size(), 5u) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

// Refusals and the CDBs they got: a bridge refusing both forms, and refusals
// that are not about the command (no 16-byte try).
TEST(DriveRun, RefusingBridgesGetTheCdbsTheirSenseCallsFor) {
  struct Case {
    const char* name;
    UCHAR scsiStatus;
    std::vector<UCHAR> sense;
    std::vector<std::string> cdbs;
  } cases[] = {
      {"refuses both forms", 0x02,
       {0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00},
       {kIdentify12, kIdentify16, kSmartEnable16}},
      {"medium not present", 0x02,
       {0x70, 0x00, 0x02, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x3A, 0x00},
       {kIdentify12, kSmartEnable12}},
      {"BUSY", 0x08, {0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00},
       {kIdentify12, kSmartEnable12}},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    SimDrive& drive = RealDrive();
    drive.busType = BusTypeUsb;
    drive.scsiStatus = c.scsiStatus;
    drive.sense = c.sense;
    std::string console = RunToolCapture({"0y"});
    EXPECT_EQ(console, kBanner + "Drive: 0(USB)\n" + "IOCtl: Identify failed 0x45d!\n" +
                           "IOCtl: SmartEnable failed 0x45d!\n")
        << c.name;
    EXPECT_EQ(ReadWholeFile("drevix.txt"),
              Crlf("v0.6a\nDrive: 0(USB)\nIOCtl: Identify failed 0x45d!\n"
                   "IOCtl: SmartEnable failed 0x45d!\n"))
        << c.name;
    EXPECT_FALSE(FileExists("id.bin")) << c.name;
    EXPECT_FALSE(FileExists("smart.bin")) << c.name;
    EXPECT_EQ(CdbsSent(), c.cdbs) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

TEST(DriveRun, RefusedCommandsAreReportedAndTheRunGoesOn) {
  const std::string identifyOk = "Identify - ok!\n" + kIdentifyLines;
  const std::string smartOk = "Smart - ok!\n" + kSmartTable;
  struct Case {
    const char* name;
    std::function<void(SimDrive&)> setUp;
    const char* driveLine;
    std::string identifyConsole, identifyReport;
    std::string smartConsole, smartReport;
  } cases[] = {
      {"drive answers IDENTIFY with 51h",
       [](SimDrive& drive) { drive.identifyAnswer = {0, 0x51, 0x04, true}; },
       "Drive: 0(ATA)\n",
       "ATA: Identify failed! Error: 0x51\n", "ATA: Identify failed! Error: 0x51\n",
       smartOk, kSmartTable},
      {"IDENTIFY request fails",
       [](SimDrive& drive) { drive.identifyAnswer.failWith = 0x48F; },
       "Drive: 0(ATA)\n",
       "IOCtl: Identify failed 0x48f!\n", "IOCtl: Identify failed 0x48f!\n",
       smartOk, kSmartTable},
      {"drive answers SMART READ DATA with 51h",
       [](SimDrive& drive) { drive.smartAnswer = {0, 0x51, 0x04, true}; },
       "Drive: 0(ATA)\n",
       identifyOk, kIdentifyLines,
       "ATA: GetSmart failed! Error: 0x51\n", "ATA: GetSmart failed! Error: 0x51\n"},
      {"bridge request fails",
       [](SimDrive& drive) {
         drive.busType = BusTypeUsb;
         drive.satFailWith = ERROR_INVALID_FUNCTION;
       },
       "Drive: 0(USB)\n",
       "IOCtl: Identify failed 0x1!\n", "IOCtl: Identify failed 0x1!\n",
       "IOCtl: SmartEnable failed 0x1!\n", "IOCtl: SmartEnable failed 0x1!\n"},
      {"bridge answers CHECK CONDITION",
       [](SimDrive& drive) {
         drive.busType = BusTypeUsb;
         drive.scsiStatus = 0x02;
         drive.sense = {0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00};
       },
       "Drive: 0(USB)\n",
       "IOCtl: Identify failed 0x45d!\n", "IOCtl: Identify failed 0x45d!\n",
       "IOCtl: SmartEnable failed 0x45d!\n", "IOCtl: SmartEnable failed 0x45d!\n"},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    c.setUp(RealDrive());
    std::string console = RunToolCapture({"0y"});
    EXPECT_EQ(console, kBanner + c.driveLine + c.identifyConsole + c.smartConsole) << c.name;
    EXPECT_EQ(ReadWholeFile("drevix.txt"),
              Crlf("v0.6a\n" + std::string(c.driveLine) + c.identifyReport + c.smartReport))
        << c.name;
    EXPECT_EQ(FileExists("id.bin"), c.identifyConsole == identifyOk) << c.name;
    EXPECT_EQ(FileExists("smart.bin"), c.smartConsole == smartOk) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

// A request that reports success but hands back fewer data bytes than asked
// did not bring the drive's block: on each transport the command fails as a
// device error and no dump is written.
TEST(DriveRun, AnswersShorterThanAskedFailAsDeviceErrors) {
  struct Case {
    const char* name;
    DWORD major;
    UCHAR busType;
    const char* driveLine;
    DWORD shortBy;
  } cases[] = {
      {"newer request, one byte short", 10, BusTypeSata, "Drive: 0(ATA)\n", 1},
      {"newer request, all data short", 10, BusTypeSata, "Drive: 0(ATA)\n", 512},
      {"older request, one byte short", 5, BusTypeSata, "Drive: 0(ATA)\n", 1},
      {"USB bridge, one byte short", 10, BusTypeUsb, "Drive: 0(USB)\n", 1},
      {"USB bridge, all data short", 10, BusTypeUsb, "Drive: 0(USB)\n", 512},
  };
  const std::string failures =
      "IOCtl: Identify failed 0x45d!\nIOCtl: GetSmart failed 0x45d!\n";
  for (const Case& c : cases) {
    WorkingFolder folder;
    SimSetVersion(c.major, 0, "");
    SimDrive& drive = RealDrive();
    drive.busType = c.busType;
    drive.identifyAnswer.dataShortBy = c.shortBy;
    drive.smartAnswer.dataShortBy = c.shortBy;
    int status = -1;
    EXPECT_EQ(RunToolCapture({"0y"}, "", &status), kBanner + c.driveLine + failures) << c.name;
    EXPECT_EQ(ReadWholeFile("drevix.txt"), Crlf("v0.6a\n" + std::string(c.driveLine) + failures))
        << c.name;
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_FALSE(FileExists("id.bin")) << c.name;
    EXPECT_FALSE(FileExists("smart.bin")) << c.name;
  }
}

// Two runs in one process, a USB drive then a SATA drive: each run takes its
// own drive's transport and label, whatever the run before chose.
TEST(DriveRun, EachRunOfAProcessTakesItsOwnDrivesTransport) {
  WorkingFolder folder;
  RealDrive();
  AddSampleDrive(1).busType = BusTypeUsb;
  struct Run {
    const char* argument;
    const char* driveLine;
    DWORD commandRequest;
  } runs[] = {{"1y", "Drive: 1(USB)\n", IOCTL_SCSI_PASS_THROUGH},
              {"0y", "Drive: 0(ATA)\n", IOCTL_ATA_PASS_THROUGH},
              {"1y", "Drive: 1(USB)\n", IOCTL_SCSI_PASS_THROUGH}};
  for (const Run& run : runs) {
    const size_t before = SimRequests().size();
    std::string console = RunToolCapture({run.argument});
    EXPECT_EQ(console.substr(0, kBanner.size() + strlen(run.driveLine)),
              kBanner + run.driveLine)
        << run.argument;
    EXPECT_NE(console.find("Smart - ok!\n"), std::string::npos) << run.argument;
    const std::vector<DWORD> codes = SimControlCodesSince(before);
    EXPECT_EQ(codes, (std::vector<DWORD>{IOCTL_STORAGE_QUERY_PROPERTY, run.commandRequest,
                                         run.commandRequest, run.commandRequest}))
        << run.argument;
  }
}

}  // namespace
