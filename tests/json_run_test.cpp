// --json in whole runs: the document alone on standard output, no file
// written, the facts under their names, the failure messages and exit status
// inside, one drive, the dump pair and every listed drive. Each document is
// checked with the fuzz harness's strict checker and, when the environment
// names a folder in DREVIX_JSON_DOCUMENTS, written there for the schema check
// (tests/json/check_documents.py).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/request_layouts.h"
#include "fuzz/json_check.h"
#include "simdrives/simulated_drives.h"
#include "tests/test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int documentsWritten = 0;

// Keeps the document for the schema check, named after the test.
void KeepDocument(const std::string& document) {
  const char* folder = getenv("DREVIX_JSON_DOCUMENTS");
  if (!folder || !*folder) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(folder) + "/" + test->test_suite_name() + "." + test->name() +
                     "." + std::to_string(++documentsWritten) + ".json";
  WriteWholeFile(name, document);
}

struct JsonRun {
  std::string out;
  int status = -1;
};

// A run with --json added; its output must be one valid document.
JsonRun RunJson(std::vector<std::string> arguments) {
  arguments.push_back("--json");
  JsonRun run;
  run.out = RunToolCapture(arguments, "", &run.status);
  size_t at = 0;
  const char* wrong = JsonCheck(run.out.data(), run.out.size(), &at);
  EXPECT_EQ(wrong, nullptr) << (wrong ? wrong : "") << " at " << at << "\n" << run.out;
  KeepDocument(run.out);
  return run;
}

// A thresholds block for a data block: each id with threshold `threshold`.
std::string ThresholdsFor(const unsigned char* smart, unsigned char threshold) {
  std::string block(512, '\0');
  block[0] = 0x10;
  for (int slot = 0; slot < 30; slot++) {
    block[2 + 12 * slot] = static_cast<char>(smart[2 + 12 * slot]);
    if (smart[2 + 12 * slot] != 0) block[3 + 12 * slot] = static_cast<char>(threshold);
  }
  unsigned sum = 0;
  for (int i = 0; i < 511; i++) sum += static_cast<unsigned char>(block[i]);
  block[511] = static_cast<char>(-sum & 0xFF);
  return block;
}

void FixChecksum(unsigned char* block) {
  unsigned sum = 0;
  for (int i = 0; i < 511; i++) sum += block[i];
  block[511] = static_cast<unsigned char>(-sum & 0xFF);
}

SimDrive& DetailDrive(int n) {
  SimDrive& drive = AddSampleDrive(n);
  memcpy(drive.thresholds, ThresholdsFor(drive.smart, 1).data(), 512);
  return drive;
}

// An ATA text field of IDENTIFY DEVICE, bytes swapped in pairs as stored.
void PutAtaText(unsigned char* identify, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size(); i++) identify[at + (i ^ 1)] = static_cast<unsigned char>(text[i]);
}

const char* const kWrittenFiles[] = {"id.bin", "smart.bin", "thresh.bin", "drevix.txt"};

TEST(JsonRun, OneDriveIsOneDocumentAndNothingIsWritten) {
  WorkingFolder folder;
  DetailDrive(0);
  JsonRun run = RunJson({"0"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out[0], '{');
  EXPECT_FALSE(Contains(run.out, "Drevix v")) << run.out;
  EXPECT_FALSE(Contains(run.out, "Press any key"));
  for (const char* name : kWrittenFiles) EXPECT_FALSE(FileExists(name)) << name;
  // The detailed reading: thresholds and RETURN STATUS were sent.
  EXPECT_TRUE(Contains(run.out, "\"thresh\": 1,")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\"smart_status\": {\n    \"passed\": true\n  }"));
  EXPECT_TRUE(Contains(run.out, "\"protocol\": \"ATA\""));
  EXPECT_TRUE(Contains(run.out, "\"drive_number\": 0,\n    \"device_path\": \"\\\\\\\\.\\\\PhysicalDrive0\",\n"
                                "    \"transport\": \"ATA\""))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "\"health\": \"PASSED\""));
  EXPECT_TRUE(Contains(run.out, "\"messages\": [],\n    \"exit_status\": 0\n  }\n}\n"));
  EXPECT_FALSE(Contains(run.out, "serial_number"));
}

// The serial number only with N, as in the report; texts trimmed.
TEST(JsonRun, SerialNumberOnlyWithN) {
  struct Case {
    std::vector<std::string> arguments;
    bool serial;
  } cases[] = {{{"0"}, false}, {{"0n"}, true}, {{"n"}, true}, {{}, false}};
  for (const Case& c : cases) {
    WorkingFolder folder;
    SimDrive& drive = DetailDrive(0);
    memset(drive.identify + 20, ' ', 20);
    PutAtaText(drive.identify, 20, "  SER123");
    JsonRun run = RunJson(c.arguments);
    const std::string label = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(Contains(run.out, "\"serial_number\": \"SER123\",\n"), c.serial) << label << run.out;
    EXPECT_EQ(Contains(run.out, "serial_number"), c.serial) << label;
  }
}

// A drive the verdict finds FAILING: RETURN STATUS says a threshold is
// exceeded; the exit status is 3 as with --details.
TEST(JsonRun, FailingDriveGivesItsVerdictAndStatusThree) {
  WorkingFolder folder;
  SimDrive& drive = DetailDrive(0);
  drive.returnStatusLbaMid = 0xF4;
  drive.returnStatusLbaHigh = 0x2C;
  JsonRun run = RunJson({"0"});
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(Contains(run.out, "\"passed\": false")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\"health\": \"FAILING\",\n      \"reasons\": [\n        {\n"
                                "          \"kind\": \"failing\",\n"
                                "          \"text\": \"the drive reports a threshold exceeded\""))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "\"exit_status\": 3"));
}

// Failures are messages inside the document, exactly as the console prints
// them; the facts the run could not read are left out.
TEST(JsonRun, FailuresAreMessagesInsideTheDocument) {
  struct Case {
    const char* name;
    void (*setUp)(SimDrive&);
    std::vector<std::string> messages;
    bool identity;
    bool attributes;
  } cases[] = {
      {"identify refused", [](SimDrive& d) { d.identifyAnswer.failWith = 0x1F; },
       {"IOCtl: Identify failed 0x1f!"}, false, true},
      {"smart with ERR", [](SimDrive& d) { d.smartAnswer = {0, 0x51, 0x04, true}; },
       {"ATA: GetSmart failed! Error: 0x51"}, true, false},
      {"bad checksums",
       [](SimDrive& d) {
         d.smart[511] ^= 1;
         d.thresholds[511] ^= 1;
       },
       {"Smart data checksum error!", "Thresholds data checksum error!"}, true, true},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    c.setUp(DetailDrive(0));
    JsonRun run = RunJson({"0"});
    EXPECT_EQ(run.status, 1) << c.name;
    std::string messages = "\"messages\": [\n";
    for (size_t i = 0; i < c.messages.size(); i++)
      messages += "      \"" + c.messages[i] + "\"" + (i + 1 < c.messages.size() ? ",\n" : "\n");
    EXPECT_TRUE(Contains(run.out, messages + "    ],\n    \"exit_status\": 1")) << c.name << run.out;
    EXPECT_EQ(Contains(run.out, "\"model_name\""), c.identity) << c.name;
    EXPECT_EQ(Contains(run.out, "\"ata_smart_attributes\""), c.attributes) << c.name;
    EXPECT_EQ(Contains(run.out, "\"verdict\""), c.attributes) << c.name;
    for (const char* name : kWrittenFiles) EXPECT_FALSE(FileExists(name)) << c.name << name;
  }
}

// No drive argument: every listed drive in drive order, the unreadable one
// with its message; no list, no prompt.
TEST(JsonRun, EveryDriveWithOneUnreadable) {
  WorkingFolder folder;
  DetailDrive(0);
  SimDrive& unreadable = DetailDrive(1);
  unreadable.busType = BusTypeUsb;
  unreadable.satFailWith = 0x45D;
  DetailDrive(3);
  JsonRun run = RunJson({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.substr(0, 15), "{\n  \"drives\": [");
  const size_t first = run.out.find("\"drive_number\": 0,");
  const size_t second = run.out.find("\"drive_number\": 1,");
  const size_t third = run.out.find("\"drive_number\": 3,");
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_NE(third, std::string::npos);
  EXPECT_TRUE(Contains(run.out.substr(second, third - second),
                       "\"transport\": \"USB\",\n        \"messages\": [\n"
                       "          \"IOCtl: Identify failed 0x45d!\",\n"
                       "          \"IOCtl: SmartEnable failed 0x45d!\"\n        ],\n"
                       "        \"exit_status\": 1"))
      << run.out;
  EXPECT_FALSE(Contains(run.out, "SIM DRIVE"));  // the listing's lines
  EXPECT_FALSE(Contains(run.out, "Please select"));
  for (const char* name : kWrittenFiles) EXPECT_FALSE(FileExists(name)) << name;
}

#ifdef _WIN32
const char kNativeType[] = "ata";  // the ATA port's own request
#else
const char kNativeType[] = "sat";  // ATA PASS-THROUGH over SG_IO
#endif

// device.name is the system's name of the drive, else the path it is opened
// by; device.type how the run reached it, as smartctl names its device
// types; both with the drive's object whether or not it could be read, and
// neither in file mode.
TEST(JsonRun, DeviceNameAndTypeOfEachWayToADrive) {
  struct Case {
    const char* what;
    UCHAR bus;
    const char* systemName;
    void (*setUp)(SimDrive&);
    const char* name;
    std::string type;
    const char* protocol;
  } cases[] = {
      {"SATA disk, Linux name", BusTypeSata, "/dev/sdb", [](SimDrive&) {}, "/dev/sdb", kNativeType, "ATA"},
      {"SATA disk, no system name", BusTypeSata, "", [](SimDrive&) {},
       "\\\\\\\\.\\\\PhysicalDrive4", kNativeType, "ATA"},
      {"behind a USB bridge", BusTypeUsb, "/dev/sdc", [](SimDrive&) {}, "/dev/sdc", "sat", "ATA"},
      {"bridge that passes nothing", BusTypeUsb, "/dev/sdc", [](SimDrive& d) { d.satFailWith = 0x45D; },
       "/dev/sdc", "sat", "ATA"},
      {"NVMe", BusTypeNvme, "/dev/nvme1n1", [](SimDrive&) {}, "/dev/nvme1n1", "nvme", "NVMe"},
      {"identify refused", BusTypeSata, "/dev/sda", [](SimDrive& d) { d.identifyAnswer.failWith = 0x1F; },
       "/dev/sda", kNativeType, "ATA"},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    SimDrive& drive = DetailDrive(4);
    drive.busType = c.bus;
    drive.systemName = c.systemName;
    c.setUp(drive);
    JsonRun run = RunJson({"4"});
    const std::string device = std::string("{\n  \"device\": {\n    \"name\": \"") + c.name +
                               "\",\n    \"type\": \"" + c.type + "\",\n    \"protocol\": \"" +
                               c.protocol + "\"\n  },\n";
    EXPECT_EQ(run.out.substr(0, device.size()), device) << c.what << "\n" << run.out;
  }
  WorkingFolder folder;
  PutSampleDumps();
  JsonRun file = RunJson({"f"});
  const std::string start = "{\n  \"device\": {\n    \"protocol\": \"ATA\"\n  },\n  \"model_name\"";
  EXPECT_EQ(file.out.substr(0, start.size()), start) << file.out;
}

// A user who may open no drive: every drive the system has is in the
// document, each with its access-denied messages, none missing. On Linux the
// bus comes from a query that needs no rights, so the NVMe disk is read as
// NVMe and the USB disk as USB; Windows learns no bus without the open.
TEST(JsonRun, EveryDriveAUserMayNotOpenHasItsObject) {
  WorkingFolder folder;
  struct Disk {
    int number;
    UCHAR bus;
    const char* name;
  } disks[] = {{0, BusTypeSata, "/dev/sda"}, {1, BusTypeUsb, "/dev/sdb"},
               {2, BusTypeNvme, "/dev/nvme0n1"}};
  for (const Disk& disk : disks) {
    SimDrive& drive = DetailDrive(disk.number);
    drive.busType = disk.bus;
    drive.openFailWith = ERROR_ACCESS_DENIED;
    drive.systemName = disk.name;
    drive.systemBytes = 1 << 30;
  }
  JsonRun run = RunJson({});
  EXPECT_EQ(run.status, 1);
#ifdef _WIN32
  const char* const kinds[][4] = {{"ata", "ATA", "ATA", "SmartEnable"},
                                  {"ata", "ATA", "ATA", "SmartEnable"},
                                  {"ata", "ATA", "ATA", "SmartEnable"}};
#else
  const char* const kinds[][4] = {{"sat", "ATA", "ATA", "SmartEnable"},
                                  {"sat", "ATA", "USB", "SmartEnable"},
                                  {"nvme", "NVMe", "NVMe", "GetSmart"}};
#endif
  std::string expected = "{\n  \"drives\": [\n";
  for (const Disk& disk : disks) {
    const char* const* kind = kinds[disk.number];
    const std::string number = std::to_string(disk.number);
    expected += std::string("    {\n      \"device\": {\n        \"name\": \"") + disk.name +
                "\",\n        \"type\": \"" + kind[0] + "\",\n        \"protocol\": \"" + kind[1] +
                "\"\n      },\n      \"drevix\": {\n        \"version\": \"0.6a\",\n"
                "        \"drive_number\": " + number + ",\n"
                "        \"device_path\": \"\\\\\\\\.\\\\PhysicalDrive" + number + "\",\n"
                "        \"transport\": \"" + kind[2] + "\",\n        \"messages\": [\n"
                "          \"IOCtl: Identify failed 0x5!\",\n"
                "          \"IOCtl: " + kind[3] + " failed 0x5!\"\n        ],\n"
                "        \"exit_status\": 1\n      }\n    }" + (disk.number < 2 ? ",\n" : "\n");
  }
  expected += "  ]\n}\n";
  EXPECT_EQ(run.out, expected);
}

// Every drive's status is the worst of theirs: FAILING, then a failure,
// then WARNING; with no drive found the run has failed.
TEST(JsonRun, EveryDriveStatusIsTheWorstOfThem) {
  enum Answer { Passed, Warning, Failing, Failed };
  struct Case {
    std::vector<Answer> drives;  // drive 0, 1, ...
    int status;
  } cases[] = {
      {{Passed, Passed}, 0},          {{Passed, Warning}, 4},
      {{Warning, Failed}, 1},         {{Failed, Warning, Passed}, 1},
      {{Warning, Failing, Failed}, 3}, {{Failed, Failing}, 3},
      {{}, 1},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    for (size_t n = 0; n < c.drives.size(); n++) {
      SimDrive& drive = DetailDrive(static_cast<int>(n));
      if (c.drives[n] == Warning) FailLastSelfTest(drive);
      if (c.drives[n] == Failed) drive.identifyAnswer.failWith = 0x1F;
      if (c.drives[n] == Failing) {
        drive.returnStatusLbaMid = 0xF4;
        drive.returnStatusLbaHigh = 0x2C;
      }
    }
    JsonRun run = RunJson({});
    EXPECT_EQ(run.status, c.status) << c.drives.size() << " drives\n" << run.out;
    if (c.drives.empty()) {
      EXPECT_EQ(run.out, "{\n  \"drives\": []\n}\n");
    }
  }
}

// Which drives a --json run reads: option letters alone mean every drive,
// as no argument does; a number that is negative is a drive like any other
// (-1 opens drive 255, as a text run does). Drive 255 is past the list.
TEST(JsonRun, DriveArgumentChoosesTheDrives) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<int> drives;  // the drive objects' numbers, in order
    bool everyDrive, serial;
  } cases[] = {
      {{}, {0, 2, 5}, true, false},
      {{"n"}, {0, 2, 5}, true, true},
      {{"yN"}, {0, 2, 5}, true, true},
      {{"2"}, {2}, false, false},
      {{"2n"}, {2}, false, true},
      {{"-1"}, {-1}, false, false},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    for (int n : {0, 2, 5, 255}) DetailDrive(n);
    JsonRun run = RunJson(c.arguments);
    const std::string label = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(run.out.substr(0, 15) == "{\n  \"drives\": [", c.everyDrive) << label;
    size_t at = 0;
    for (int drive : c.drives) {
      const std::string number = std::to_string(static_cast<unsigned>(drive));
      const std::string member = "\"drive_number\": " + number + ",\n";
      at = run.out.find(member, at);
      ASSERT_NE(at, std::string::npos) << label << ": drive " << number << "\n" << run.out;
      const std::string path = "\"device_path\": \"\\\\\\\\.\\\\PhysicalDrive" +
                               std::to_string(drive & 0xFF) + "\"";
      EXPECT_EQ(run.out.find(path, at), at + member.size() + (c.everyDrive ? 8 : 4)) << label << run.out;
      at += member.size();
    }
    EXPECT_EQ(run.out.find("\"drive_number\"", at), std::string::npos) << label << ": one drive too many";
    EXPECT_EQ(Contains(run.out, "\"serial_number\""), c.serial) << label;
    EXPECT_EQ(run.status, 0) << label;
  }
}

// The edges a document must carry exactly: a 48-bit raw value of all ones,
// control bytes and bytes 80h-FFh in the drive's texts.
TEST(JsonRun, WholeRawValuesAndEscapedTexts) {
  WorkingFolder folder;
  SimDrive& drive = DetailDrive(0);
  memset(drive.smart + 2 + 5, 0xFF, 6);  // slot 0's raw value
  FixChecksum(drive.smart);
  memset(drive.identify + 54, ' ', 40);
  PutAtaText(drive.identify, 54, std::string("A\x01\"\\\x7f\x80\xff" "Z", 8));
  FixChecksum(drive.identify);
  JsonRun run = RunJson({"0"});
  EXPECT_TRUE(Contains(run.out, "\"value\": 281474976710655,")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\"model_name\": \"A\\u0001\\\"\\\\\\u007f\\u0080\\u00ffZ\"")) << run.out;
}

// An NVMe drive: its log under the peer's names, the 128-bit counters whole.
TEST(JsonRun, NvmeDriveWithWholeCounters) {
  WorkingFolder folder;
  SimDrive& drive = SimAddDrive(0);
  drive.busType = BusTypeNvme;
  memcpy(drive.nvmeController + 24, "NVME MODEL  ", 12);
  memset(drive.nvmeController + 36, ' ', 28);
  memcpy(drive.nvmeController + 64, "FW1     ", 8);
  drive.nvmeNamespace[0] = 0x00;
  drive.nvmeNamespace[1] = 0x10;  // 4,096 blocks
  drive.nvmeNamespace[128 + 2] = 12;  // of 4,096 bytes
  drive.nvmeHealthLog[1] = 0x3E;  // 318 K: 45 C
  drive.nvmeHealthLog[2] = 0x01;
  memset(drive.nvmeHealthLog + 176, 0xFF, 16);
  drive.nvmeHealthLog[112] = 7;
  JsonRun run = RunJson({"0"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "\"model_name\": \"NVME MODEL\",\n  \"firmware_version\": \"FW1\""))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "\"blocks\": 4096,\n    \"bytes\": 16777216\n  },\n"
                                "  \"logical_block_size\": 4096"));
  EXPECT_TRUE(Contains(run.out, "\"smart_status\": {\n    \"passed\": true,\n    \"nvme\": {\n"
                                "      \"value\": 0"));
  EXPECT_TRUE(Contains(run.out, "\"temperature\": 45,"));
  EXPECT_TRUE(Contains(run.out, "\"num_err_log_entries\": 340282366920938463463374607431768211455,"));
  EXPECT_TRUE(Contains(run.out, "\"power_cycle_count\": 7,"));
  EXPECT_TRUE(Contains(run.out, "\"transport\": \"NVMe\""));
  drive.nvmeHealthLog[0] = 0x04;  // reliability degraded
  EXPECT_EQ(RunJson({"0"}).status, 3);
}

// File mode over every real drive's dump pair: the dumps stay as they were,
// no report; RETURN STATUS is never claimed from a file.
TEST(JsonRun, FileModeOverEveryRealDrive) {
  ASSERT_FALSE(RealDriveNames().empty());
  for (const std::string& name : RealDriveNames()) {
    WorkingFolder folder;
    const std::string identify = RealDriveBlock(name, "id.bin");
    const std::string smart = RealDriveBlock(name, "smart.bin");
    WriteWholeFile("id.bin", identify);
    WriteWholeFile("smart.bin", smart);
    JsonRun run = RunJson({"fn"});
    EXPECT_EQ(ReadWholeFile("id.bin"), identify) << name;
    EXPECT_EQ(ReadWholeFile("smart.bin"), smart) << name;
    EXPECT_FALSE(FileExists("drevix.txt")) << name;
    EXPECT_TRUE(Contains(run.out, "\"model_name\"")) << name;
    EXPECT_TRUE(Contains(run.out, "\"serial_number\"")) << name;
    EXPECT_FALSE(Contains(run.out, "\"drive_number\"")) << name;
    EXPECT_FALSE(Contains(run.out, "\"smart_status\"")) << name;
    EXPECT_TRUE(Contains(run.out, "\"verdict\"")) << name;
  }
}

TEST(JsonRun, FileModeWithoutDumpsAndWithThresholds) {
  WorkingFolder folder;
  JsonRun missing = RunJson({"f"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.out, "\"messages\": [\n      \"Open ID file Error\",\n"
                                    "      \"Open Smart file Error\"\n    ]"))
      << missing.out;
  EXPECT_FALSE(Contains(missing.out, "\"model_name\""));
  PutSampleDumps();
  const std::string smart = SampleBlock("smart.bin");
  WriteWholeFile("thresh.bin", ThresholdsFor(BlockData(smart), 1));
  JsonRun run = RunJson({"f"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "\"thresh\": 1,")) << run.out;
}

// A SMART block that did not arrive whole: no verdict and no smart_status
// in the document, however the bytes that came would be judged (an NVMe log
// whose one byte is a critical warning, a partial table at thresholds of
// 253), and the exit status of a failure.
TEST(JsonRun, NoVerdictWithoutTheWholeSmartBlock) {
  const std::string smart = SampleBlock("smart.bin");
  struct Case {
    const char* name;
    void (*setUp)(const std::string& smart);
    const char* argument;
    const char* message;
  } cases[] = {
      {"empty folder", [](const std::string&) {}, "f", "Open Smart file Error"},
      {"NVMe pair with a 1-byte log",
       [](const std::string&) {
         WriteWholeFile("id.bin", SampleBlock("nvme/id.bin"));
         WriteWholeFile("smart.bin", std::string(1, '\x05'));
       },
       "f", "Read Smart file Error"},
      {"511 bytes of smart.bin, thresholds there",
       [](const std::string& smart) {
         PutSampleDumps();
         WriteWholeFile("smart.bin", smart.substr(0, 511));
         WriteWholeFile("thresh.bin", ThresholdsFor(BlockData(smart), 253));
       },
       "f", "Read Smart file Error"},
      {"SMART READ DATA refused, RETURN STATUS exceeded",
       [](const std::string&) {
         SimDrive& drive = DetailDrive(0);
         drive.smartAnswer = {0, 0x51, 0x04, true};
         drive.returnStatusLbaMid = 0xF4;
         drive.returnStatusLbaHigh = 0x2C;
       },
       "0", "ATA: GetSmart failed! Error: 0x51"},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    c.setUp(smart);
    JsonRun run = RunJson({c.argument});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_TRUE(Contains(run.out, "\"" + std::string(c.message) + "\"")) << c.name << run.out;
    EXPECT_FALSE(Contains(run.out, "\"verdict\"")) << c.name << run.out;
    EXPECT_FALSE(Contains(run.out, "\"smart_status\"")) << c.name;
    EXPECT_FALSE(Contains(run.out, "\"ata_smart_attributes\"")) << c.name;
    EXPECT_FALSE(Contains(run.out, "\"nvme_smart_health_information_log\"")) << c.name;
    EXPECT_TRUE(Contains(run.out, "\"exit_status\": 1\n")) << c.name;
  }
}

// A thresh.bin that did not come whole gives no thresholds.
TEST(JsonRun, ShortThresholdsFileGivesNoThresholds) {
  WorkingFolder folder;
  PutSampleDumps();
  const std::string smart = SampleBlock("smart.bin");
  WriteWholeFile("thresh.bin", ThresholdsFor(BlockData(smart), 253).substr(0, 511));
  JsonRun run = RunJson({"f"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.out, "\"Read Thresholds file Error\"")) << run.out;
  EXPECT_FALSE(Contains(run.out, "\"thresh\"")) << run.out;
  EXPECT_FALSE(Contains(run.out, "\"when_failed\""));
  EXPECT_TRUE(Contains(run.out, "\"health\": \"PASSED\""));
}

// Every drive is read from a fresh start: drive 0 FAILING, with a failure
// message, behind a bridge that takes only the 16-byte command; drive 1's
// object owes nothing to it, and its bridge is asked with the 12-byte
// command first, as every drive is.
TEST(JsonRun, EveryDriveCarriesNothingToTheNext) {
  WorkingFolder folder;
  SimDrive& first = DetailDrive(0);
  first.busType = BusTypeUsb;
  first.scsiStatus = 0x02;
  first.sense = {0x70, 0x00, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0x00};
  first.serves16ByteCdb = true;
  first.thresholds[511] ^= 1;
  first.returnStatusLbaMid = 0xF4;
  first.returnStatusLbaHigh = 0x2C;
  DetailDrive(1).busType = BusTypeUsb;
  JsonRun run = RunJson({});
  EXPECT_EQ(run.status, 3);
  const size_t second = run.out.find("\"drive_number\": 1,");
  ASSERT_NE(second, std::string::npos) << run.out;
  const std::string firstObject = run.out.substr(0, second);
  EXPECT_TRUE(Contains(firstObject, "\"health\": \"FAILING\"")) << run.out;
  EXPECT_TRUE(Contains(firstObject, "\"Thresholds data checksum error!\"\n        ],\n"
                                    "        \"exit_status\": 3"))
      << run.out;
  const std::string secondObject = run.out.substr(second);
  EXPECT_TRUE(Contains(secondObject, "\"health\": \"PASSED\"")) << run.out;
  EXPECT_TRUE(Contains(secondObject, "\"messages\": [],\n        \"exit_status\": 0")) << run.out;
  bool firstRequestOfDrive1 = true;
  for (const SimRequest& request : SimRequests()) {
    if (request.drive != 1 || request.controlCode != IOCTL_SCSI_PASS_THROUGH) continue;
    SCSI_PASS_THROUGH header;
    memcpy(&header, request.in.data(), sizeof header);
    EXPECT_EQ(header.CdbLength, 12) << "drive 1 got a 16-byte command";
    firstRequestOfDrive1 = false;
  }
  EXPECT_FALSE(firstRequestOfDrive1) << "drive 1 was sent no command";
}

// The drive's texts in the document lose their trailing white space of
// every kind, as the peers cut them; inner white space stays.
TEST(JsonRun, TextsLoseTrailingWhiteSpaceOfEveryKind) {
  struct Case {
    const char* field;  // as the drive stores it, before the pair swap
    const char* shown;
  } cases[] = {
      {"SER123\t", "SER123"},       {"SER123 \t \r\n", "SER123"},
      {"  SER\t123\v\f", "SER\\u0009123"}, {"SER123", "SER123"},
      {"\t\t", ""},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    SimDrive& drive = DetailDrive(0);
    memset(drive.identify + 20, ' ', 20);
    PutAtaText(drive.identify, 20, c.field);
    JsonRun run = RunJson({"0n"});
    EXPECT_TRUE(Contains(run.out, "\"serial_number\": \"" + std::string(c.shown) + "\",\n"))
        << c.field << run.out;
  }
}

// ---- whole documents ----

// The document a run must write, kept in tests/data/json/NAME.json. With
// DREVIX_UPDATE_EXPECTED set in the environment the run's document replaces
// the file instead (after a change of attribute names or raw decodings) and
// the test fails, so that the new file is read before it is committed.
void ExpectDocument(const std::string& document, const std::string& name) {
  const std::string path = std::string(DREVIX_SOURCE_DIR) + "/tests/data/json/" + name + ".json";
  const char* update = getenv("DREVIX_UPDATE_EXPECTED");
  if (update && *update) {
    WriteWholeFile(path, document);
    ADD_FAILURE() << "wrote " << path;
    return;
  }
  EXPECT_EQ(document, ReadWholeFile(path)) << path;
}

// One attribute slot of a SMART READ DATA block, 12 bytes at 2 + 12 x slot:
// id, flags (16 bits), value, worst, raw (48 bits).
struct Slot {
  int slot, id;
  unsigned flags;
  int value, worst;
  uint64_t raw;
};

void PutSlot(std::string& block, const Slot& s) {
  const size_t at = 2 + 12 * s.slot;
  block[at] = static_cast<char>(s.id);
  PutLeAt(block, at + 1, s.flags, 2);
  block[at + 3] = static_cast<char>(s.value);
  block[at + 4] = static_cast<char>(s.worst);
  PutLeAt(block, at + 5, s.raw, 6);
}

// A crafted ATA drive whose every value sits where a fault shows, read in
// file mode with N. The values the document must hold, from the bytes:
//   IDENTIFY: serial "  DRVX-SN-0042 \t    ", firmware "FW 1.0\v\f", model
//     "DRVX CRAFTED 4K DISK\r\n" and spaces: leading spaces and trailing
//     white space of every kind cut. Words 100-103 244,190,646 blocks; word
//     106 4000h (valid) + 1000h (logical sector longer than 256 words),
//     words 117-118 2,048 words: logical_block_size 4,096, and bytes
//     244,190,646 x 4,096 = 1,000,204,886,016 (above 2^32: the product's
//     carries count).
//   SMART data: revision 0102h = 258; byte 363 10h: aborted by the host,
//     so no "passed". Each flag bit alone on one attribute (ids 3 to 197),
//     all of 0133h = 307 on id 1.
//     id 1 value 50 worst 50, threshold 50: "now", pre-failure: FAILING.
//     id 3 value 90 worst 21, threshold 21: "past" (worst at the threshold).
//     id 5 raw 07 0003h: "3 (0 7)", 3 sectors (the low word), a warning.
//     id 9 raw 1 0001 2345h: "74565 (0 1 0)", 74,565 hours (the low 32 bits
//       of the common raw24(raw8); 9,029 if cut to 16 bits, 4,295,041,861
//       uncut).
//     id 12 raw 2 0000 002Ah: "8589934634", too many to be cycles: no
//       power_cycle_count; value 15 at threshold 20: "now", old-age: a
//       warning.
//     id 194 raw 3C 0014 002Dh: "45 (Min/Max 20/60)", 45 C, lowest 20
//       (byte 2), highest 60 (byte 4).
//     id 197 raw 1: "1", a warning; threshold 0: never failed.
//     id 198 has no threshold entry: neither thresh nor when_failed.
//     id 199 in the thirtieth slot, its threshold 5 in the thirtieth slot of
//       the thresholds block.
//   The thresholds come in another slot order than the attributes. The
//   names, raw strings and figures are smartctl 7.3's for the same three
//   blocks (answered to it by tests/peers/fake_ata_disk.c, no database).
void PutCraftedAtaDumps() {
  std::string identify(512, '\0');
  PutAtaText(BlockData(identify), 20, "  DRVX-SN-0042 \t    ");
  PutAtaText(BlockData(identify), 46, "FW 1.0\v\f");
  PutAtaText(BlockData(identify), 54, "DRVX CRAFTED 4K DISK\r\n                  ");
  PutLeAt(identify, 200, 244190646, 8);
  PutLeAt(identify, 212, 0x5000, 2);
  PutLeAt(identify, 234, 2048, 4);
  std::string smart(512, '\0');
  PutLeAt(smart, 0, 0x0102, 2);
  const Slot slots[] = {
      {0, 1, 0x0133, 50, 50, 0},
      {1, 3, 0x0001, 90, 21, 500},
      {2, 5, 0x0002, 100, 100, 0x000000070003ull},
      {3, 9, 0x0004, 95, 95, 0x000100012345ull},
      {4, 12, 0x0008, 15, 15, 0x00020000002Aull},
      {5, 194, 0x0010, 55, 40, 0x003C0014002Dull},
      {6, 197, 0x0020, 100, 100, 1},
      {8, 198, 0x0000, 100, 100, 0},
      {29, 199, 0x0032, 200, 200, 10},
  };
  for (const Slot& s : slots) PutSlot(smart, s);
  smart[363] = 0x10;
  FixChecksum(BlockData(smart));
  std::string thresholds(512, '\0');
  const int entries[][3] = {{0, 194, 0}, {1, 3, 21}, {2, 1, 50}, {3, 5, 10},
                            {4, 9, 0},   {5, 12, 20}, {6, 197, 0}, {29, 199, 5}};
  for (const auto& e : entries) {
    thresholds[2 + 12 * e[0]] = static_cast<char>(e[1]);
    thresholds[3 + 12 * e[0]] = static_cast<char>(e[2]);
  }
  FixChecksum(BlockData(thresholds));
  WriteWholeFile("id.bin", identify);
  WriteWholeFile("smart.bin", smart);
  WriteWholeFile("thresh.bin", thresholds);
}

TEST(JsonDocument, CraftedAtaDrive) {
  WorkingFolder folder;
  PutCraftedAtaDumps();
  JsonRun run = RunJson({"fn"});
  EXPECT_EQ(run.status, 3);
  ExpectDocument(run.out, "crafted_ata");
}

// A crafted NVMe pair, read in file mode with N:
//   Identify Controller: serial (bytes 4-23) "NVME-SN-7\t" and spaces, model
//     (24-63) "DRVX CRAFTED NVME\f" and spaces, firmware (64-71) "NV1.0\r\n ".
//   Identify Namespace: 1,953,525,168 blocks (bytes 0-7) in LBA format 1
//     (byte 26), whose data size (byte 130 + 4) is 2^9: 512-byte blocks,
//     1,953,525,168 x 512 = 1,000,204,886,016 bytes.
//   Health log: composite temperature 0 K (bytes 1-2): no sensor reading,
//     so no temperature at all (not -273); spare 100 %, threshold 10 %, 3 %
//     used; data units read 0102h x 2^64 (bytes 40-41 of the counter at
//     32) = 4,759,259,971,017,064,316,928, power cycles 7
//     (bytes 112-127), power on hours 2^32 + 5 = 4,294,967,301 (128-159);
//     warning temperature time 9 minutes (192-195). No warning bit: PASSED.
TEST(JsonDocument, CraftedNvmeDriveWithoutATemperature) {
  WorkingFolder folder;
  std::string pair(8192, '\0');
  memcpy(&pair[4], "NVME-SN-7\t          ", 20);
  memcpy(&pair[24], "DRVX CRAFTED NVME\f                      ", 40);
  memcpy(&pair[64], "NV1.0\r\n ", 8);
  PutLeAt(pair, 4096 + 0, 1953525168, 8);
  pair[4096 + 26] = 1;
  pair[4096 + 128 + 4 + 2] = 9;
  pair[4096 + 128 + 2] = 12;  // format 0, not in use: 4,096-byte blocks
  std::string log(512, '\0');
  log[3] = 100;
  log[4] = 10;
  log[5] = 3;
  PutLeAt(log, 32 + 8, 0x0102, 2);
  log[112] = 7;
  PutLeAt(log, 128, 0x100000005ull, 8);
  log[192] = 9;
  WriteWholeFile("id.bin", pair);
  WriteWholeFile("smart.bin", log);
  JsonRun run = RunJson({"fn"});
  EXPECT_EQ(run.status, 0);
  ExpectDocument(run.out, "crafted_nvme");
}

// A real drive's dump pair, the values checked against libatasmart's skdump
// over the same two blocks: model "TOSHIBA THNSNH128GBST", serial
// "53HS111PTE4Y" (eight leading spaces cut), firmware "HTRAN101";
// 250,069,680 blocks of 512 bytes (word 106 4000h: no long sector) =
// 128,035,676,160 bytes; revision 16; every value, worst and raw value as
// skdump lists them, flags 000Ah (id 1: old-age, online) to 0023h (id 194:
// pre-failure, online, auto-keep); 37,383 power on hours, 2,331 cycles,
// 34 C (skdump: 34.0 C; bytes 2 and 4 hold 12 and 48); self-test 0:
// completed without error, passed.
TEST(JsonDocument, RealDrive) {
  WorkingFolder folder;
  const std::string name = "TOSHIBA_THNSNH128GBST";
  WriteWholeFile("id.bin", RealDriveBlock(name, "id.bin"));
  WriteWholeFile("smart.bin", RealDriveBlock(name, "smart.bin"));
  JsonRun run = RunJson({"fn"});
  EXPECT_EQ(run.status, 0);
  ExpectDocument(run.out, name);
}

// The drive of the example: 1,953,525,168 blocks of 512 bytes are
// 1,000,204,886,016 bytes, whatever the order of the product's halves.
TEST(JsonDocument, CapacityOfAOneTerabyteDisk) {
  WorkingFolder folder;
  WriteWholeFile("id.bin", RealDriveBlock("Hitachi_HDS721010CLA632", "id.bin"));
  JsonRun run = RunJson({"f"});
  EXPECT_TRUE(Contains(run.out, "\"user_capacity\": {\n    \"blocks\": 1953525168,\n"
                                "    \"bytes\": 1000204886016\n  },\n"
                                "  \"logical_block_size\": 512,\n"))
      << run.out;
}

#ifndef _WIN32
// A path that names no drive: its error inside the document, status 2.
TEST(JsonRun, ArgumentErrorsAreInsideTheDocument) {
  WorkingFolder folder;
  JsonRun run = RunJson({"/dev/null"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out,
            "{\n  \"drevix\": {\n    \"version\": \"0.6a\",\n    \"messages\": [\n"
            "      \"Error: /dev/null is not a drive\"\n    ],\n    \"exit_status\": 2\n  }\n}\n");
}
#endif

}  // namespace

// File mode over every real drive with Debian's packaged database: each
// document valid, the family of the entry the drive matches (read from the
// database by hand for these: the model patterns of the Maxtor DiamondMax
// Plus 9, Caviar Green (AF), Deskstar 7K1000.C and Travelstar 60GH
// entries), and Maxtor's minutes as hours.
TEST(JsonRun, FileModeOverEveryRealDriveWithDebiansDatabase) {
  const char* database = DebianDriveDatabase();
  if (!database) GTEST_SKIP() << "no packaged drive database (install smartmontools)";
  struct Family {
    const char* drive;
    const char* family;  // NULL: no entry
  } families[] = {
      {"Maxtor_6Y120P0", "Maxtor DiamondMax Plus 9"},
      {"WDC_WD20EARS-00MVWB0", "Western Digital Caviar Green (AF)"},
      {"Hitachi_HDS721010CLA632", "Hitachi Deskstar 7K1000.C"},
      {"IBM_IC25N020ATCS04-0", "IBM/Hitachi Travelstar 60GH and 40GN"},
      {"KINGSTON_SA400S37240G_SBFK71B1", "Phison Driven SSDs"},
      {"Biwintech_SSD_SX500", NULL},
      {"SAMSUNG_MMCRE28G5MXP-0VBH1", NULL},
  };
  for (const std::string& name : RealDriveNames()) {
    WorkingFolder folder;
    WriteWholeFile("id.bin", RealDriveBlock(name, "id.bin"));
    WriteWholeFile("smart.bin", RealDriveBlock(name, "smart.bin"));
    JsonRun run = RunJson({"fy", "--drivedb", database});
    // PASSED, or WARNING for the drives with reallocated or pending sectors.
    EXPECT_TRUE(run.status == 0 || run.status == 4) << name << run.out;
    for (const Family& f : families) {
      if (name != f.drive) continue;
      const bool expected = f.family != NULL;
      const std::string line = std::string("  \"model_family\": \"") + (f.family ? f.family : "");
      EXPECT_EQ(Contains(run.out, expected ? line + "\",\n" : "\"model_family\""), expected)
          << name << run.out;
    }
    if (name == "Maxtor_6Y120P0") {
      EXPECT_TRUE(Contains(run.out, "\"power_on_time\": {\n    \"hours\": 481,\n    \"minutes\": 10\n"))
          << run.out;
    }
  }
}
