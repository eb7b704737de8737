// A SCSI disk read whole through the simulated stack: the requests its
// stages send, the lines a plain run and the detailed view show, the dump
// files and their reading in file mode, each page and command missing or
// refused, the informational exception reported or switched off, and sense
// data in either format.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <functional>

#include "device/drive_access.h"
#include "device/request_layouts.h"
#include "frontend/run_tool.h"
#include "simdrives/simulated_drives.h"
#include "stages/scsi_decoding.h"
#include "stages/scsi_health.h"
#include "tests/test_support.h"

namespace {

std::vector<UCHAR> Text(const char* text, size_t width) {
  std::vector<UCHAR> bytes(width, ' ');
  memcpy(bytes.data(), text, strlen(text));
  return bytes;
}

// A log page: its code, then parameters of (code, value bytes).
std::vector<UCHAR> LogPage(UCHAR code,
                           const std::vector<std::pair<unsigned, std::vector<UCHAR>>>& parameters) {
  std::vector<UCHAR> page = {code, 0, 0, 0};
  for (const auto& parameter : parameters) {
    page.push_back(static_cast<UCHAR>(parameter.first >> 8));
    page.push_back(static_cast<UCHAR>(parameter.first));
    page.push_back(0x02);  // control: binary format
    page.push_back(static_cast<UCHAR>(parameter.second.size()));
    page.insert(page.end(), parameter.second.begin(), parameter.second.end());
  }
  page[2] = static_cast<UCHAR>((page.size() - 4) >> 8);
  page[3] = static_cast<UCHAR>(page.size() - 4);
  return page;
}

std::vector<UCHAR> Be(uint64_t value, int width) {
  std::vector<UCHAR> bytes;
  for (int i = width - 1; i >= 0; i--) bytes.push_back(static_cast<UCHAR>(value >> (8 * i)));
  return bytes;
}

// An error counter page: corrected (0000h-0003h), runs, bytes processed,
// uncorrected.
std::vector<UCHAR> CounterPage(UCHAR code, uint64_t uncorrected) {
  return LogPage(code, {{0, Be(1, 4)}, {1, Be(2, 4)}, {2, Be(3, 4)}, {3, Be(6, 4)},
                        {4, Be(7, 4)}, {5, Be(123456789012ull, 8)}, {6, Be(uncorrected, 4)}});
}

// A SAS disk with every page, nothing wrong with it.
SimDrive& SasDisk() {
  ResetTool();
  SelectPassThroughMethod();
  SimDrive& drive = SimAddDrive(0);
  drive.busType = BusTypeSas;
  drive.vendor = "SEAGATE ";
  drive.product = "ST600MM0006";
  SimScsiDisk& disk = drive.scsi;
  disk.present = true;
  disk.inquiry = {0x00, 0x00, 0x06, 0x12, 91, 0, 0, 0};
  for (UCHAR c : Text("SEAGATE", 8)) disk.inquiry.push_back(c);
  for (UCHAR c : Text("ST600MM0006", 16)) disk.inquiry.push_back(c);
  for (UCHAR c : Text("LS08", 4)) disk.inquiry.push_back(c);
  disk.inquiry.resize(96, 0);
  disk.vpd[0x00] = {0x00, 0x00, 0x00, 0x02, 0x00, 0x80};
  disk.vpd[0x80] = {0x00, 0x80, 0x00, 0x0A, ' ', ' ', 'S', '0', 'M', '1', 'A', 'B', 'C', 'D'};
  disk.capacity16 = Be(1172123567, 8);
  for (UCHAR c : Be(512, 4)) disk.capacity16.push_back(c);
  disk.capacity16.resize(32, 0);
  disk.capacity10 = Be(1172123567, 4);
  for (UCHAR c : Be(512, 4)) disk.capacity10.push_back(c);
  disk.logPages[0x00] = {0x00, 0x00, 0x00, 0x08, 0x00, 0x02, 0x03, 0x05, 0x0D, 0x0E, 0x10, 0x2F};
  disk.logPages[0x0D] = LogPage(0x0D, {{0, {0, 38}}, {1, {0, 65}}});
  disk.logPages[0x0E] = LogPage(0x0E, {{3, Be(50000, 4)}, {4, Be(271, 4)}});
  disk.logPages[0x02] = CounterPage(0x02, 0);
  disk.logPages[0x03] = CounterPage(0x03, 0);
  disk.logPages[0x05] = CounterPage(0x05, 0);
  std::vector<UCHAR> test = {0x20, 0x00};  // background short, completed
  for (UCHAR c : Be(15012, 2)) test.push_back(c);
  test.resize(16, 0);
  disk.logPages[0x10] = LogPage(0x10, {{1, test}});
  disk.logPages[0x2F] = LogPage(0x2F, {{0, {0x00, 0x00, 38}}});
  disk.modeSense1C = {0x00, 0x12, 0, 0, 0, 0, 0, 0,  // header, no block descriptors
                      0x9C, 0x0A, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 1};
  disk.defectData = {0x00, 0x0C, 0x00, 0x00};  // grown list valid, bytes-from-index, none
  disk.requestSense = {0x70, 0, 0, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return drive;
}

const char kIdentityLines[] =
    "Model: SEAGATE ST600MM0006\n"
    "Fw   : LS08\n"
    "Size : 572325 MB\n";
const char kHealthLines[] =
    "\nSmart:\n"
    "Temperature          : 38 C\n"
    "Trip temperature     : 65 C\n"
    "Start-stop cycles    : 271\n"
    "Grown defects        : 0\n"
    "Uncorrected reads    : 0\n"
    "Uncorrected writes   : 0\n"
    "Uncorrected verifies : 0\n"
    "Exception            : no exception\n";

// The CDBs of the SCSI requests sent, as text, from the first-th request.
std::vector<std::string> CdbsSent(size_t first = 0) {
  std::vector<std::string> cdbs;
  for (size_t i = first; i < SimRequests().size(); i++) {
    const SimRequest& request = SimRequests()[i];
    if (request.controlCode != IOCTL_SCSI_PASS_THROUGH) continue;
    SCSI_PASS_THROUGH header;
    memcpy(&header, request.in.data(), sizeof header);
    cdbs.push_back(Hex(header.Cdb, header.CdbLength));
  }
  return cdbs;
}

TEST(ScsiDisk, PlainRunShowsIdentityAndHealthAndSavesEachBlock) {
  WorkingFolder folder;
  SasDisk();
  int status = -1;
  const std::string out = RunToolCapture({"0ny"}, "", &status);
  EXPECT_EQ(out, std::string("Drevix v0.6a by Halvorsk\nDrive: 0(SCSI)\n"
                             "Inquiry - ok!\nSerialNumber - ok!\nCapacity - ok!\n") +
                     kIdentityLines + "Logs - ok!\nModePage - ok!\nDefects - ok!\n" +
                     kHealthLines);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile("drevix.txt"),
            Crlf(std::string("v0.6a\nDrive: 0(SCSI)\n") + kIdentityLines +
                 "S/N  : S0M1ABCD\n" + kHealthLines));
  // The probe's INQUIRY, then the stages' reads, all of them in order.
  const std::vector<std::string> expected = {
      "12 01 00 00 FC 00",
      "12 00 00 00 60 00",
      "12 01 80 00 FC 00",
      "9E 10 00 00 00 00 00 00 00 00 00 00 00 20 00 00",
      "4D 00 40 00 00 00 00 02 00 00",
      "4D 00 4D 00 00 00 00 02 00 00",
      "4D 00 4E 00 00 00 00 02 00 00",
      "4D 00 42 00 00 00 00 02 00 00",
      "4D 00 43 00 00 00 00 02 00 00",
      "4D 00 45 00 00 00 00 02 00 00",
      "4D 00 50 00 00 00 00 02 00 00",
      "4D 00 6F 00 00 00 00 02 00 00",
      "5A 08 1C 00 00 00 00 00 40 00",
      "37 00 0C 00 00 00 00 00 04 00"};
  EXPECT_EQ(CdbsSent(), expected);
  const struct {
    const char* name;
    size_t bytes;
  } dumps[] = {{"inquiry.bin", 96}, {"serial.bin", 252}, {"capacity.bin", 40},
               {"logs.bin", 4608}, {"mode1c.bin", 64},  {"defects.bin", 4}};
  for (const auto& dump : dumps) EXPECT_EQ(ReadWholeFile(dump.name).size(), dump.bytes) << dump.name;
  EXPECT_EQ(ReadWholeFile("inquiry.bin").substr(8, 7), "SEAGATE");
  EXPECT_FALSE(FileExists("id.bin"));

  // File mode reads the same lines back from the dumps, sending nothing.
  const size_t before = SimRequests().size();
  const std::string again = RunToolCapture({"fy", "--details"}, "", &status);
  EXPECT_EQ(again, std::string("Drevix v0.6a by Halvorsk\nDrive: 0(ATA)\n") + kIdentityLines +
                       kHealthLines +
                       "Self-test 1          : Background short, Completed, 15012 h\n"
                       "Health: PASSED\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(SimControlCodesSince(before),
            std::vector<DWORD>{IOCTL_STORAGE_QUERY_PROPERTY});
}

// Each page, command and answer that changes what the run says: the lines
// that differ from the whole disk's, the verdict, the exit status with
// --details and the CDBs sent after the probe's INQUIRY.
TEST(ScsiDisk, MissingPagesRefusalsAndExceptionsGiveTheirLinesAndVerdict) {
  const std::vector<UCHAR> kFailurePredictionDescriptor = {0x72, 0x01, 0x5D, 0x00, 0, 0, 0, 0};
  const struct {
    const char* name;
    std::function<void(SimScsiDisk&)> change;
    std::vector<std::string> lines;  // each must be in the console text
    int status;
    std::vector<std::string> absent;  // none of these may be
  } cases[] = {
      {"every page", [](SimScsiDisk&) {}, {"Health: PASSED\n"}, 0, {"unknown:", "warning:"}},
      {"no serial number page",
       [](SimScsiDisk& d) { d.vpd.erase(0x80); },
       {"Health: PASSED\n"}, 0, {"SerialNumber - ok!"}},
      {"READ CAPACITY (16) refused",
       [](SimScsiDisk& d) { d.refusedCommands = {0x9E}; },
       {"Size : 572325 MB\n"}, 0, {}},
      {"no capacity at all",
       [](SimScsiDisk& d) { d.capacity16.clear(), d.capacity10.clear(); },
       {"Size : 0 MB\n", "Model: SEAGATE ST600MM0006\n"}, 0, {"Capacity - ok!"}},
      {"LOG SENSE refused",
       [](SimScsiDisk& d) { d.refusedCommands = {0x4D}; },
       {"Temperature          : not supported\n", "Start-stop cycles    : not supported\n",
        "Uncorrected reads    : not supported\n", "Exception            : no exception\n",
        "Self-tests           : none\n", "Health: PASSED\n"},
       0, {}},
      {"temperature and start-stop pages not listed",
       [](SimScsiDisk& d) {
         d.logPages[0x00] = {0x00, 0x00, 0x00, 0x03, 0x00, 0x03, 0x2F};
       },
       {"Temperature          : not supported\n", "Trip temperature     : not supported\n",
        "Start-stop cycles    : not supported\n", "Uncorrected reads    : 0\n",
        "Uncorrected writes   : not supported\n"},
       0, {}},
      {"listed pages refused",
       [](SimScsiDisk& d) { d.logPages.erase(0x0D), d.logPages.erase(0x10), d.logPages.erase(0x2F); },
       {"Temperature          : not supported\n", "Self-tests           : none\n",
        "Exception            : no exception\n"},
       0, {}},
      {"exception on page 2Fh (TEST)",
       [](SimScsiDisk& d) { d.logPages[0x2F] = LogPage(0x2F, {{0, {0x5D, 0xFF, 38}}}); },
       {"Exception            : failure prediction threshold exceeded (test)\n",
        "Health: FAILING\n",
        "  failing: informational exception: failure prediction threshold exceeded (test) "
        "(ASC 5dh, ASCQ ffh)\n"},
       3, {}},
      {"page 2Fh missing, exception in descriptor sense",
       [&](SimScsiDisk& d) {
         d.logPages.erase(0x2F);
         d.logPages[0x00] = {0x00, 0x00, 0x00, 0x02, 0x00, 0x0D};
         d.requestSense = kFailurePredictionDescriptor;
       },
       {"Exception            : failure prediction threshold exceeded\n", "Health: FAILING\n"},
       3, {}},
      {"page 2Fh missing, REQUEST SENSE refused",
       [](SimScsiDisk& d) {
         d.logPages[0x00] = {0x00, 0x00, 0x00, 0x01, 0x00};
         d.refusedCommands = {0x03};
       },
       {"Exception            : not supported\n", "Health: PASSED\n",
        "  unknown: no informational exception state\n"},
       0, {}},
      {"exceptions switched off",
       [](SimScsiDisk& d) { d.modeSense1C[10] = 0x08; },
       {"Health: unknown (informational exceptions switched off)\n",
        "  unknown: informational exceptions switched off (DEXCPT)\n"},
       0, {"Health: PASSED"}},
      {"uncorrected read errors and grown defects",
       [](SimScsiDisk& d) {
         d.logPages[0x03] = CounterPage(0x03, 3);
         d.defectData = {0x00, 0x0C, 0x00, 0x10};
       },
       {"Uncorrected reads    : 3\n", "Grown defects        : 2\n", "Health: WARNING\n",
        "  warning: uncorrected read errors: 3\n", "  warning: grown defects: 2\n"},
       4, {}},
      {"failed self-test",
       [](SimScsiDisk& d) {
         std::vector<UCHAR> test = {0x27, 0x01, 0x3A, 0xA4};
         test.resize(16, 0);
         d.logPages[0x10] = LogPage(0x10, {{1, test}});
       },
       {"Self-test 1          : Background short, Failed in another segment, 15012 h\n",
        "Health: WARNING\n"},
       4, {}},
      {"mode page and defect list refused",
       [](SimScsiDisk& d) { d.refusedCommands = {0x5A, 0x37}; },
       {"Grown defects        : not supported\n", "Health: PASSED\n"}, 0,
       {"ModePage - ok!", "Defects - ok!"}},
  };
  for (const auto& c : cases) {
    WorkingFolder folder;
    SimDrive& drive = SasDisk();
    c.change(drive.scsi);
    int status = -1;
    const std::string out = RunToolCapture({"0y", "--details"}, "", &status);
    for (const std::string& line : c.lines)
      EXPECT_NE(out.find(line), std::string::npos) << c.name << ": " << line << "\n" << out;
    for (const std::string& text : c.absent)
      EXPECT_EQ(out.find(text), std::string::npos) << c.name << ": " << text << "\n" << out;
    EXPECT_EQ(status, c.status) << c.name << "\n" << out;
    EXPECT_EQ(out.find("failed!"), std::string::npos) << c.name << "\n" << out;
  }
}

TEST(ScsiDisk, RequestSenseOnlyWherePage2FhDoesNotCome) {
  for (bool listed : {true, false}) {
    WorkingFolder folder;
    SimDrive& drive = SasDisk();
    if (!listed) drive.scsi.logPages[0x00] = {0x00, 0x00, 0x00, 0x01, 0x00};
    RunToolCapture({"0y"});
    const std::vector<std::string> cdbs = CdbsSent();
    const bool asked = std::find(cdbs.begin(), cdbs.end(), "03 00 00 00 FC 00") != cdbs.end();
    EXPECT_EQ(asked, !listed) << listed;
  }
}

TEST(ScsiDisk, RefusedInquiryFailsTheRunInEitherSenseForm) {
  for (bool descriptor : {false, true}) {
    WorkingFolder folder;
    SimDrive& drive = SasDisk();
    drive.scsi.descriptorSense = descriptor;
    drive.scsi.inquiry.clear();
    int status = -1;
    const std::string out = RunToolCapture({"0y"}, "", &status);
    EXPECT_NE(out.find("Drive: 0(SCSI)\nSCSI: Inquiry failed! Status: 0x2, sense key 0x5, "
                       "ASC 0x24, ASCQ 0x0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(FileExists("inquiry.bin"));
  }
}

// A SATA disk behind a SAS controller: bus SAS, VPD page 89h listed, the
// IDENTIFY over ATA PASS-THROUGH answered. It is read as the ATA disk it is.
TEST(ScsiDisk, SataDiskBehindSasControllerIsReadAsAta) {
  WorkingFolder folder;
  ResetTool();
  SimDrive& drive = AddSampleDrive(0);
  drive.busType = BusTypeSas;
  drive.vendor = "HGST    ";
  drive.scsi.present = true;
  drive.scsi.servesAtaPassThrough = true;
  drive.scsi.vpd[0x00] = {0x00, 0x00, 0x00, 0x03, 0x00, 0x80, 0x89};
  const std::string out = RunToolCapture({"0y"});
  EXPECT_NE(out.find("Drive: 0(ATA)\nIdentify - ok!\n"), std::string::npos) << out;
  EXPECT_TRUE(FileExists("id.bin"));
  EXPECT_FALSE(FileExists("inquiry.bin"));
  EXPECT_EQ(out.find("failed!"), std::string::npos) << out;
}

// Pages of any length, parameters that run past their page or the slot:
// the decoders read what is there and nothing beyond.
TEST(ScsiDecoding, ParametersRunningPastThePageAreCutAtItsEnd) {
  // Page 0Dh: its length says 10 bytes, the second parameter claims 200.
  unsigned char page[ScsiLogSlotBytes] = {0x0D, 0, 0, 10, 0, 0, 2, 2, 0, 40, 0, 1, 2, 200};
  size_t at = 0;
  unsigned length = 0;
  ASSERT_TRUE(LogParameter(page, sizeof page, 0x0D, 0, &at, &length));
  EXPECT_EQ(at, 8u);
  EXPECT_EQ(length, 2u);
  ASSERT_TRUE(LogParameter(page, sizeof page, 0x0D, 1, &at, &length));
  EXPECT_EQ(length, 0u);  // the page ends right after the header
  EXPECT_FALSE(LogParameter(page, sizeof page, 0x0E, 0, &at, &length));
  // A page whose length reaches past the slot: read up to the slot only.
  unsigned char slot[12] = {0x0D, 0, 0xFF, 0xFF, 0, 0, 2, 200, 0, 41};
  ASSERT_TRUE(LogParameter(slot, sizeof slot, 0x0D, 0, &at, &length));
  EXPECT_EQ(at + length, sizeof slot);
  uint64_t value = 0;
  EXPECT_TRUE(LogParameterValue(slot, sizeof slot, 0x0D, 0, &value));
  EXPECT_EQ(value, 41u << 16);  // 00 29 00 00: the four bytes the slot holds
  // Every byte value in the header of every slot: no read past the block.
  std::vector<unsigned char> logs(ScsiLogsBytes), mode(ScsiModePageBytes, 0xFF),
      defects(ScsiDefectHeaderBytes, 0xFF);
  for (int fill = 0; fill < 256; fill += 51) {
    for (size_t i = 0; i < logs.size(); i++) logs[i] = static_cast<unsigned char>(fill + i);
    ScsiHealth health;
    DecodeScsiHealth(logs.data(), mode.data(), defects.data(), &health);
    EXPECT_LE(health.selfTestCount, MostScsiSelfTests);
  }
}

TEST(ScsiDecoding, CapacityFromTheSixteenByteAnswerElseTheTenByteOne) {
  unsigned char capacity[ScsiCapacityBytes] = {0};
  EXPECT_EQ(ScsiCapacityMegabytes(capacity), 0u);
  const unsigned char ten[8] = {0x00, 0x1F, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00};  // 1 GiB
  memcpy(capacity, ten, 8);
  EXPECT_EQ(ScsiCapacityMegabytes(capacity), 1024u);
  // 2^40 blocks of 4,096 bytes: 2^52 bytes, 2^32 MB.
  const unsigned char sixteen[12] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0x00, 0x00, 0x10, 0x00};
  memcpy(capacity + 8, sixteen, 12);
  EXPECT_EQ(ScsiCapacityMegabytes(capacity), uint64_t{1} << 32);
}

}  // namespace

namespace {

// A JSON document without the white space between its tokens.
std::string Compact(const std::string& document) {
  std::string compact;
  bool inText = false;
  for (size_t i = 0; i < document.size(); i++) {
    const char c = document[i];
    if (inText && c == '\\') {
      compact += c;
      compact += document[++i];
      continue;
    }
    if (c == '"') inText = !inText;
    if (inText || (c != ' ' && c != '\n')) compact += c;
  }
  return compact;
}

// The document of a --json run, every value checked by hand against the
// fixture's bytes: 1,172,123,568 blocks of 512 bytes, 123,456,789,012 bytes
// processed (123.457 GB), the version byte 06h (SPC-4).
TEST(ScsiDisk, JsonDocumentHoldsThePeersFieldsForScsiDisks) {
  WorkingFolder folder;
  SasDisk();
  int status = -1;
  const std::string counters =
      "{\"errors_corrected_by_eccfast\":1,\"errors_corrected_by_eccdelayed\":2,"
      "\"errors_corrected_by_rereads_rewrites\":3,\"total_errors_corrected\":6,"
      "\"correction_algorithm_invocations\":7,\"gigabytes_processed\":\"123.457\","
      "\"total_uncorrected_errors\":0}";
  const std::string expected =
      "{\"device\":{\"name\":\"\\\\\\\\.\\\\PhysicalDrive0\",\"type\":\"scsi\",\"protocol\":\"SCSI\"},"
      "\"scsi_vendor\":\"SEAGATE\",\"scsi_product\":\"ST600MM0006\","
      "\"scsi_model_name\":\"SEAGATE ST600MM0006\",\"scsi_revision\":\"LS08\","
      "\"scsi_version\":\"SPC-4\","
      "\"user_capacity\":{\"blocks\":1172123568,\"bytes\":600127266816},"
      "\"logical_block_size\":512,\"serial_number\":\"S0M1ABCD\","
      "\"smart_status\":{\"passed\":true,\"scsi\":{\"asc\":0,\"ascq\":0}},"
      "\"temperature\":{\"current\":38,\"drive_trip\":65},"
      "\"scsi_start_stop_cycle_counter\":{\"specified_cycle_count_over_device_lifetime\":50000,"
      "\"accumulated_start_stop_cycles\":271},"
      "\"scsi_grown_defect_list\":0,"
      "\"scsi_error_counter_log\":{\"read\":" + counters + ",\"write\":" + counters +
      ",\"verify\":" + counters + "},"
      "\"scsi_self_test_0\":{\"code\":{\"value\":1,\"string\":\"Background short\"},"
      "\"result\":{\"value\":0,\"string\":\"Completed\"},\"power_on_time\":{\"hours\":15012}},"
      // The tests' clock: Tue Dec 22 11:53:42 2026 UTC.
      "\"json_format_version\":[1,0],"
      "\"local_time\":{\"time_t\":1797940422,\"asctime\":\"Tue Dec 22 11:53:42 2026 UTC\"},"
      "\"drevix\":{\"version\":\"0.6a\",\"drive_number\":0,"
      "\"device_path\":\"\\\\\\\\.\\\\PhysicalDrive0\",\"transport\":\"SCSI\","
      "\"verdict\":{\"health\":\"PASSED\",\"reasons\":[]},\"messages\":[],\"exit_status\":0}}";
  EXPECT_EQ(Compact(RunToolCapture({"0n", "--json"}, "", &status)), expected);
  EXPECT_EQ(status, 0);
}

TEST(ScsiDisk, JsonOfAReportedExceptionIsFailingWithItsCodes) {
  WorkingFolder folder;
  SimDrive& drive = SasDisk();
  drive.scsi.logPages[0x2F] = LogPage(0x2F, {{0, {0x5D, 0xFF, 38}}});
  int status = -1;
  const std::string out = RunToolCapture({"0", "--json"}, "", &status);
  EXPECT_EQ(status, 3);
  for (const char* text :
       {"\"smart_status\":{\"passed\":false,\"scsi\":{\"asc\":93,\"ascq\":255}}",
        "\"health\":\"FAILING\"", "\"exit_status\":3"})
    EXPECT_NE(Compact(out).find(text), std::string::npos) << text << "\n" << out;
  // Exceptions switched off: no verdict of the disk's own, and unknown.
  drive.scsi.logPages[0x2F] = LogPage(0x2F, {{0, {0, 0, 38}}});
  drive.scsi.modeSense1C[10] = 0x08;
  const std::string off = RunToolCapture({"0", "--json"}, "", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(off.find("smart_status"), std::string::npos) << off;
  EXPECT_NE(Compact(off).find("\"health\":\"unknown\""), std::string::npos) << off;
}

}  // namespace
