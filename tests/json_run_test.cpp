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

TEST(JsonRun, EveryDriveStatusIsTheWorstOfThem) {
  WorkingFolder folder;
  DetailDrive(0).identifyAnswer.failWith = 0x1F;
  SimDrive& failing = DetailDrive(2);
  failing.returnStatusLbaMid = 0xF4;
  failing.returnStatusLbaHigh = 0x2C;
  EXPECT_EQ(RunJson({}).status, 3);
  ResetTool();
  EXPECT_EQ(RunJson({}).out, "{\n  \"drives\": []\n}\n");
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
    EXPECT_EQ(run.status, 0) << name << run.out;
    for (const Family& f : families) {
      if (name != f.drive) continue;
      const bool expected = f.family != NULL;
      const std::string line = std::string("  \"model_family\": \"") + (f.family ? f.family : "");
      EXPECT_EQ(Contains(run.out, expected ? line + "\",\n" : "\"model_family\""), expected)
          << name << run.out;
    }
    if (name == "Maxtor_6Y120P0")
      EXPECT_TRUE(Contains(run.out, "\"power_on_time\": {\n    \"hours\": 481,\n    \"minutes\": 10\n"))
          << run.out;
  }
}
