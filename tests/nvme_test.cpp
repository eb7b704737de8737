// NVMe drives: the transport their bus type selects, the protocol-specific
// queries sent for them byte by byte, the decoding of their Identify blocks
// and health log, every refused or malformed answer, and whole runs in drive
// and file mode.
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/output.h"
#include "device/drive_access.h"
#include "device/request_layouts.h"
#include "simdrives/simulated_drives.h"
#include "stages/nvme_decoding.h"
#include "tests/test_support.h"

namespace {

// Console output starts with this line, while the report starts with the shorter "v0.6a", so
// expected texts for the two are built separately.
const std::string kBanner = "Drevix v0.6a by Halvorsk\n";

// Cuts the text to the field's length or pads it with spaces, so exactly that many bytes are
// replaced and the block keeps its size. "S\nN" in the 20-byte serial field becomes 3 bytes and 17
// spaces.
void PutText(std::string& block, size_t at, size_t length, const std::string& text) {
  std::string field = text.substr(0, length);
  field.resize(length, ' ');
  block.replace(at, length, field);
}

// An Identify Controller block with its texts space-padded, as drives store
// them, and the number of namespaces.
std::string ControllerBlock(const std::string& model, const std::string& firmware,
                            const std::string& serial) {
  // Starting from zeros means any field not set below reads as zero.
  std::string block(4096, '\0');
  PutLeAt(block, 0, 0x144D, 2);  // PCI vendor id, never shown
  PutText(block, 4, 20, serial);
  PutText(block, 24, 40, model);
  PutText(block, 64, 8, firmware);
  PutLeAt(block, 516, 1, 4);
  return block;
}

// An Identify Namespace block: its size in blocks, the formatted LBA size
// byte and the log2 block sizes of LBA formats 0, 1, ...
std::string NamespaceBlock(uint64_t blocks, unsigned char formattedLbaSize,
                           std::initializer_list<unsigned char> blockShifts) {
  std::string block(4096, '\0');
  PutLeAt(block, 0, blocks, 8);   // NSZE
  PutLeAt(block, 8, blocks, 8);   // NCAP
  // A third of the size, so a decoder that took this field for the capacity would fail the size
  // checks.
  PutLeAt(block, 16, blocks / 3, 8);  // NUSE
  // The count is stored less one: {9} stores 0 and {9, 12} stores 1. The list must hold at least
  // one shift, as an empty one would wrap to 255.
  block[25] = static_cast<char>(blockShifts.size() - 1);  // NLBAF
  block[26] = static_cast<char>(formattedLbaSize);
  // The format table starts at byte 128 with 4 bytes per entry, and the shift is the third byte of
  // each. Format 1 therefore has its shift at byte 134.
  size_t at = 128;
  for (unsigned char shift : blockShifts) {
    block[at + 2] = static_cast<char>(shift);
    at += 4;
  }
  return block;
}

// Stands for high * 2^64 + low, so {5, 1} is 18446744073709551621.
struct Counter128 {
  uint64_t low, high;
};

// A health log from its values.
struct HealthValues {
  unsigned char criticalWarning;
  // Stored in two bytes. 310 prints as 37 C, and 0 prints as a dash instead of a temperature.
  unsigned kelvin;
  unsigned char spare, spareThreshold, used;
  Counter128 counters[11];  // data units read ... error log entries
};

std::string HealthLog(const HealthValues& v) {
  std::string block(512, '\0');
  block[0] = static_cast<char>(v.criticalWarning);
  PutLeAt(block, 1, v.kelvin, 2);
  block[3] = static_cast<char>(v.spare);
  block[4] = static_cast<char>(v.spareThreshold);
  block[5] = static_cast<char>(v.used);
  // Counters take 16 bytes each from byte 32, low half first. The eleventh starts at 192 and ends
  // before 208; the bytes after it stay zero.
  for (int i = 0; i < 11; i++) {
    PutLeAt(block, 32 + 16 * i, v.counters[i].low, 8);
    PutLeAt(block, 40 + 16 * i, v.counters[i].high, 8);
  }
  return block;
}

const uint64_t kAllOnes = ~uint64_t{0};

// A drive as a 1 TB NVMe disk of 512-byte blocks shows it, with a data unit
// count beyond 64 bits.
const std::string kController =
    ControllerBlock("Samsung SSD 970 EVO Plus 1TB", "2B2QEXM7", "S4EWNX0R123456A");
// 1953525168 blocks of 2^9 bytes, at 2048 blocks to the megabyte, make 953869.7 MB, shown as
// 953869.
const std::string kNamespace = NamespaceBlock(1953525168, 0, {9});
// The first ten counters appear in this order in kHealthLines, so the tenth, all ones, is the
// "Error log entries" line. The eleventh is zero and has no line there.
const std::string kHealth = HealthLog({0x00, 310, 100, 10, 3,
                                       {{5, 1}, {42000000, 0}, {987654321, 0},
                                        {123456789, 0}, {1234, 0}, {1500, 0},
                                        {4321, 0}, {87, 0}, {0, 0}, {kAllOnes, kAllOnes},
                                        {0, 0}}});

// The model is 28 characters and keeps its padding up to 40, so the 12 spaces before the newline
// are part of the expected output.
const std::string kIdentifyLines =
    "Model: Samsung SSD 970 EVO Plus 1TB            \n"
    "Fw   : 2B2QEXM7\n"
    "Size : 953869 MB\n";
// Kept apart from kIdentifyLines because the serial goes to the report and not to the console, and
// the expectations include it just for runs whose argument has an "n", such as "0ny" or "fny".
const std::string kSerialLine = "S/N  : S4EWNX0R123456A     \n";
const std::string kHealthLines =
    "\nSmart:\n"
    "Critical warning     : 0x00\n"
    "Temperature          : 37 C\n"
    "Available spare      : 100 %\n"
    "Spare threshold      : 10 %\n"
    "Percentage used      : 3 %\n"
    "Data units read      : 18446744073709551621\n"
    "Data units written   : 42000000\n"
    "Host read commands   : 987654321\n"
    "Host write commands  : 123456789\n"
    "Controller busy time : 1234\n"
    "Power cycles         : 1500\n"
    "Power on hours       : 4321\n"
    "Unsafe shutdowns     : 87\n"
    "Media errors         : 0\n"
    "Error log entries    : 340282366920938463463374607431768211455\n";

// Adds drive 0 and returns the simulated drive itself, so a test can still change its bus type or
// its answers before it starts the run.
SimDrive& NvmeDrive() {
  SimDrive& drive = SimAddDrive(0);
  drive.busType = BusTypeNvme;
  drive.vendor = "NVMe    ";
  drive.product = "Samsung SSD 970";
  // The copy lengths are fixed, so the three sample strings must hold at least 4096, 4096 and 512
  // bytes.
  memcpy(drive.nvmeController, kController.data(), 4096);
  memcpy(drive.nvmeNamespace, kNamespace.data(), 4096);
  memcpy(drive.nvmeHealthLog, kHealth.data(), 512);
  return drive;
}

// 16 and 18 are the neighbours of the NVMe bus type, so a range comparison in place of an exact
// one would fail here. The drive holds NVMe blocks in each case; the bus type alone changes.
TEST(NvmeTransport, BusType17SelectsItAndEveryOtherBusKeepsItsTransport) {
  struct Case {
    UCHAR busType;
    const char* driveLine;
  } cases[] = {{BusTypeNvme, "Drive: 0(NVMe)\n"}, {16, "Drive: 0(ATA)\n"},
               {18, "Drive: 0(ATA)\n"},          {BusTypeSata, "Drive: 0(ATA)\n"},
               {BusTypeUsb, "Drive: 0(USB)\n"}};
  for (const Case& c : cases) {
    WorkingFolder folder;
    NvmeDrive().busType = c.busType;
    std::string console = RunToolCapture({"0y"});
    EXPECT_EQ(console.substr(kBanner.size(), strlen(c.driveLine)), c.driveLine) << int(c.busType);
    // "v0.6a" with its CR LF is 7 bytes, and the extra 1 is the CR that the report has at the end
    // of the drive line.
    EXPECT_EQ(ReadWholeFile("drevix.txt").substr(0, 7 + strlen(c.driveLine) + 1),
              Crlf("v0.6a\n" + std::string(c.driveLine)))
        << int(c.busType);
  }
}

TEST(NvmeTransport, WholeRunPrintsAppendsAndSavesTheBlocks) {
  WorkingFolder folder;
  NvmeDrive();
  // Starts at a value the run is not expected to give, so a status that was never stored cannot
  // pass for success.
  int status = -1;
  EXPECT_EQ(RunToolCapture({"0ny"}, "", &status),
            kBanner + "Drive: 0(NVMe)\n" + "Identify - ok!\n" + kIdentifyLines +
                "Smart - ok!\n" + kHealthLines);
  EXPECT_EQ(status, 0);
  // The report leaves out the two "ok!" lines of the console and adds the serial.
  EXPECT_EQ(ReadWholeFile("drevix.txt"),
            Crlf("v0.6a\nDrive: 0(NVMe)\n" + kIdentifyLines + kSerialLine + kHealthLines));
  // Both Identify blocks share one dump, controller first, which makes 8192 bytes. File mode
  // relies on that size and order.
  EXPECT_EQ(ReadWholeFile("id.bin"), kController + kNamespace);
  EXPECT_EQ(ReadWholeFile("smart.bin"), kHealth);
  // The bus-type query, then one query per block and no ATA command.
  std::vector<DWORD> codes;
  for (const SimRequest& request : SimRequests()) codes.push_back(request.controlCode);
  EXPECT_EQ(codes, std::vector<DWORD>(4, IOCTL_STORAGE_QUERY_PROPERTY));
  EXPECT_EQ(SimOpenHandles(), 0);
}

TEST(NvmeTransport, EachBlockIsAskedForByItsOwnQuery) {
  WorkingFolder folder;
  NvmeDrive();
  RunToolCapture({"0y"});
  // Property, query type, then the protocol record: protocol type, data
  // type, value, subvalue, data offset, data length, fixed return data and
  // subvalues 2 to 4.
  struct Expected {
    const char* block;
    // Twelve 32-bit words make the 48 bytes ahead of the data: 8 for property and query type, 40
    // for the protocol record. The data offset of 40 counts from the start of that record, so the
    // data begins at byte 48 of the buffer.
    DWORD words[12];
  } expected[] = {
      {"Identify Controller", {49, 0, 3, 1, 1, 0, 40, 4096, 0, 0, 0, 0}},
      {"Identify Namespace 1", {50, 0, 3, 1, 0, 1, 40, 4096, 0, 0, 0, 0}},
      {"SMART / Health Information log", {50, 0, 3, 2, 2, 0, 40, 512, 0, 0, 0, 0}},
  };
  // Stops the test here if the count differs, since the loop below indexes requests 1 to 3.
  ASSERT_EQ(SimRequests().size(), 4u);
  for (size_t i = 0; i < 3; i++) {
    const Expected& e = expected[i];
    // Request 0 is the bus-type query, so the block queries start one further on.
    const SimRequest& request = SimRequests()[i + 1];
    DWORD length = e.words[7];
    // The literal pins the value of the control code itself, which comparing with the named
    // constant would not do.
    EXPECT_EQ(request.controlCode, static_cast<DWORD>(0x2D1400)) << e.block;
    // Input and output are sized alike: 48 + 4096 = 4144 bytes for an Identify block, 48 + 512 =
    // 560 for the health log.
    EXPECT_EQ(request.inLength, 48 + length) << e.block;
    EXPECT_EQ(request.outLength, 48 + length) << e.block;
    std::string head(48, '\0');
    for (int w = 0; w < 12; w++) PutLeAt(head, 4 * w, e.words[w], 4);
    std::vector<UCHAR> sent(head.begin(), head.end());
    sent.resize(48 + length, 0);  // the data area goes out zeroed
    EXPECT_EQ(request.in, sent) << e.block;
  }
}

// 6.3 is the highest version tried here and is still refused. Both stages report 0x32, the
// system's "not supported" code, and the run carries on to its end with status 1.
TEST(NvmeTransport, SystemsBeforeWindows10RefuseWithoutSendingAQuery) {
  struct Case {
    DWORD major, minor;
  } cases[] = {{6, 3}, {6, 1}, {5, 1}};
  for (const Case& c : cases) {
    WorkingFolder folder;
    SimSetVersion(c.major, c.minor, "");
    NvmeDrive();
    int status = 0;
    const std::string lines = "IOCtl: Identify failed 0x32!\nIOCtl: GetSmart failed 0x32!\n";
    EXPECT_EQ(RunToolCapture({"0y"}, "", &status), kBanner + "Drive: 0(NVMe)\n" + lines)
        << c.major << "." << c.minor;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadWholeFile("drevix.txt"), Crlf("v0.6a\nDrive: 0(NVMe)\n" + lines));
    ASSERT_EQ(SimRequests().size(), 1u);  // the bus-type query alone
    // The drive is opened once, for the bus-type query; the refusal comes before any further open.
    EXPECT_EQ(SimOpens().size(), 1u);
    EXPECT_FALSE(FileExists("id.bin"));
    EXPECT_FALSE(FileExists("smart.bin"));
  }
}

// Each refused query and each answer that is not data: the stage's message
// (console and report), no dump for that stage, the run going on.
TEST(NvmeTransport, RefusedAndMalformedAnswersEndTheirStage) {
  struct Case {
    const char* name;
    std::function<void(SimDrive&)> arrange;
    // A refused query shows the code the drive failed with, such as 0x1f. An answer that arrives
    // but breaks a layout rule shows 0xd, the system's code for invalid data.
    const char* message;
    bool identifyFails;  // else the SMART stage fails
  };
  const Case cases[] = {
      {"controller query refused", [](SimDrive& d) { d.controllerAnswer.failWith = 0x1F; },
       "IOCtl: Identify failed 0x1f!\n", true},
      {"namespace query refused", [](SimDrive& d) { d.namespaceAnswer.failWith = 0x57; },
       "IOCtl: Identify failed 0x57!\n", true},
      {"health log refused", [](SimDrive& d) { d.healthLogAnswer.failWith = 0x45D; },
       "IOCtl: GetSmart failed 0x45d!\n", false},
      {"descriptor version 1", [](SimDrive& d) { d.controllerAnswer.version = 1; },
       "IOCtl: Identify failed 0xd!\n", true},
      {"descriptor version left as the property id",
       [](SimDrive& d) { d.namespaceAnswer.version = 50; },
       "IOCtl: Identify failed 0xd!\n", true},
      {"descriptor size 40", [](SimDrive& d) { d.healthLogAnswer.size = 40; },
       "IOCtl: GetSmart failed 0xd!\n", false},
      {"data inside the record", [](SimDrive& d) { d.controllerAnswer.dataOffset = 39; },
       "IOCtl: Identify failed 0xd!\n", true},
      {"data offset 0", [](SimDrive& d) { d.healthLogAnswer.dataOffset = 0; },
       "IOCtl: GetSmart failed 0xd!\n", false},
      {"data one byte past the bytes returned",
       [](SimDrive& d) {
         // The block would end at byte 48 + 4096 = 4144, but 4143 bytes are reported as returned.
         // The length must be checked against the returned count, not just against the buffer.
         d.namespaceAnswer.ownReturned = true;
         d.namespaceAnswer.returned = 48 + 4095;
       },
       "IOCtl: Identify failed 0xd!\n", true},
      {"nothing returned",
       [](SimDrive& d) {
         // The call succeeds with a count of zero, so success alone does not prove there is a
         // descriptor to read.
         d.healthLogAnswer.ownReturned = true;
         d.healthLogAnswer.returned = 0;
       },
       "IOCtl: GetSmart failed 0xd!\n", false},
      {"length one byte past the buffer",
       [](SimDrive& d) {
         // The returned count is raised along with the length, so data and count agree with each
         // other and the limit of the 512-byte buffer has to catch the extra byte.
         d.healthLogAnswer.ownLength = true;
         d.healthLogAnswer.dataLength = 513;
         d.healthLogAnswer.ownReturned = true;
         d.healthLogAnswer.returned = 48 + 513;
       },
       "IOCtl: GetSmart failed 0xd!\n", false},
      {"offset past the buffer", [](SimDrive& d) { d.controllerAnswer.dataOffset = 4096; },
       "IOCtl: Identify failed 0xd!\n", true},
      {"offset and length wrapping 32 bits",
       [](SimDrive& d) {
         // In 32 bits 0xFFFFFFF8 + 0x100 wraps to 0xF8, which looks like an end well inside the
         // buffer. The bounds check must not add the two in 32 bits.
         d.controllerAnswer.dataOffset = 0xFFFFFFF8;
         d.controllerAnswer.ownLength = true;
         d.controllerAnswer.dataLength = 0x100;
         d.controllerAnswer.ownReturned = true;
         d.controllerAnswer.returned = 0xFFFFFFFF;
       },
       "IOCtl: Identify failed 0xd!\n", true},
  };
  const std::string identifyOk = "Identify - ok!\n" + kIdentifyLines;
  const std::string smartOk = "Smart - ok!\n" + kHealthLines;
  for (const Case& c : cases) {
    WorkingFolder folder;
    // The drive starts out answering correctly, and each case spoils one answer before the run, so
    // the other stage shows its normal output.
    c.arrange(NvmeDrive());
    int status = 0;
    std::string console = RunToolCapture({"0y"}, "", &status);
    // The stages are independent: a failed Identify is followed by a full SMART stage, and a
    // failed SMART stage comes after a full Identify.
    EXPECT_EQ(console, kBanner + "Drive: 0(NVMe)\n" + (c.identifyFails ? c.message : identifyOk) +
                           (c.identifyFails ? smartOk : c.message))
        << c.name;
    EXPECT_EQ(ReadWholeFile("drevix.txt"),
              Crlf("v0.6a\nDrive: 0(NVMe)\n" + (c.identifyFails ? c.message : kIdentifyLines) +
                   (c.identifyFails ? kHealthLines : c.message)))
        << c.name;
    EXPECT_EQ(status, 1) << c.name;
    // A failed stage must leave no dump behind, while the other stage still writes its own. A
    // refused namespace query also prevents id.bin, although the controller block had already
    // arrived.
    EXPECT_EQ(FileExists("id.bin"), !c.identifyFails) << c.name;
    EXPECT_EQ(FileExists("smart.bin"), c.identifyFails) << c.name;
    EXPECT_EQ(SimOpenHandles(), 0) << c.name;
  }
}

TEST(NvmeTransport, BlockEndsWhereTheAnswerSaysAndMayLieFurtherOn) {
  WorkingFolder folder;
  SimDrive& drive = NvmeDrive();
  // 64 bytes stated: the model is in, the firmware after it is not taken
  // although the stack left the whole block in the buffer.
  drive.controllerAnswer.ownLength = true;
  // The serial takes bytes 4 to 23 and the model 24 to 63, so 64 bytes end exactly where the
  // firmware begins.
  drive.controllerAnswer.dataLength = 64;
  // The namespace's block further on in a larger buffer is read from there.
  drive.namespaceAnswer.dataOffset = 40;
  // Counted from the record at byte 8, the data starts at buffer byte 56, and 504 bytes from there
  // end at 560, exactly the size of the buffer. This is the furthest an answer may reach.
  drive.healthLogAnswer.dataOffset = 40 + 8;
  drive.healthLogAnswer.ownLength = true;
  drive.healthLogAnswer.dataLength = 504;
  std::string console = RunToolCapture({"0y"});
  // The firmware field was not received and reads as zeros, so its text is empty; the size still
  // comes from the namespace block.
  EXPECT_NE(console.find("Model: Samsung SSD 970 EVO Plus 1TB            \nFw   : \n"
                         "Size : 953869 MB\n"),
            std::string::npos)
      << console;
  std::string saved = ReadWholeFile("id.bin");
  // A short answer does not shorten the dump. The size must hold before the pieces below are cut
  // out of it.
  ASSERT_EQ(saved.size(), 8192u);
  EXPECT_EQ(saved.substr(0, 64), kController.substr(0, 64));
  // The part that was not received is saved as zeros, not as what lay in the buffer.
  EXPECT_EQ(saved.substr(64, 4096 - 64), std::string(4096 - 64, '\0'));
  EXPECT_EQ(saved.substr(4096), kNamespace);
  // The log's 504 bytes from 8 bytes on: its first 504 bytes.
  EXPECT_EQ(ReadWholeFile("smart.bin"), kHealth.substr(0, 504) + std::string(8, '\0'));
}

// Leading and trailing spaces are kept, and a zero ends a text early: "X20" stops before the
// "2111" behind it. The firmware literal is written in two parts because "\0" directly followed by
// digits would be read as a longer octal escape.
TEST(NvmeDecoding, TextsAreCopiedAsStoredUpToTheFirstZero) {
  std::string block = ControllerBlock("", "", "");
  PutText(block, 24, 40, "  WD_BLACK SN850X 2000GB");
  // The model fills its 40 bytes: it ends there, before the firmware's "X".
  block.replace(64, 8, std::string("X20\0" "2111", 8));
  // No zero ends the serial, so the copy must stop after 20 bytes; otherwise it would run on into
  // the model that follows at byte 24.
  block.replace(4, 20, std::string(20, 'Z'));
  // A buffer needs room for the 40-byte model and the zero that ends it.
  char model[NvmeTextBytes], firmware[NvmeTextBytes], serial[NvmeTextBytes];
  NvmeControllerTexts(BlockData(block), model, firmware, serial);
  EXPECT_EQ(std::string(model), "  WD_BLACK SN850X 2000GB                ");
  EXPECT_EQ(std::string(firmware), "X20");
  EXPECT_EQ(std::string(serial), std::string(20, 'Z'));
}

// The result is blocks * 2^shift / 2^20, rounded down. 244190646 blocks give 953869 MB with shift
// 12 but 119233 MB with shift 9, so picking the wrong format shows at once. For a formatted size
// of 0x11 the low four bits select format 1.
TEST(NvmeDecoding, CapacityFromTheFormattedLbaFormat) {
  struct Case {
    const char* name;
    std::string nameSpace;
    // Holds the low 64 bits of the result. Shift 52 leaves 7 << 32, and shift 84 moves everything
    // out and gives 0. C++ does not define shifting a 64-bit value by 64 or more, so large shift
    // bytes need their own handling.
    uint64_t megabytes;
  } cases[] = {
      {"512-byte blocks", NamespaceBlock(1953525168, 0, {9}), 953869},
      // An 8 TB disk: the block count needs all 64 bits of the size field.
      {"more than 2^32 blocks", NamespaceBlock(7814037168, 0, {9}), 3815447},
      {"4096-byte blocks, format 1", NamespaceBlock(244190646, 1, {9, 12}), 953869},
      {"format 0 of two is used", NamespaceBlock(244190646, 0, {9, 12}), 119233},
      {"high bits of the formatted size are no index", NamespaceBlock(2048, 0x11, {9, 12}), 8},
      {"a part of a megabyte is dropped", NamespaceBlock(2047, 0, {9}), 0},
      {"2 MB blocks", NamespaceBlock(3, 0, {21}), 6},
      {"past 2^32 MB: all 64 bits", NamespaceBlock((uint64_t{1} << 43) + (5 << 11), 0, {9}),
       (uint64_t{1} << 32) + 5},
      {"2^52-byte blocks", NamespaceBlock(7, 0, {52}), uint64_t{7} << 32},
      {"2^84-byte blocks leave no low bits", NamespaceBlock(7, 0, {84}), 0},
      {"block size byte 255", NamespaceBlock(kAllOnes, 0, {255}), 0},
      {"format 15", NamespaceBlock(1 << 20, 15, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12}), 4096},
      {"empty block", std::string(4096, '\0'), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NvmeCapacityMegabytes(BlockData(c.nameSpace)), c.megabytes) << c.name;
}

// {0, 1} is 2^64, the first value that needs the high half, and {10, 0} is the first with two
// digits. The largest value has 39 digits, so the text buffer needs at least 40 bytes with its
// ending zero.
TEST(NvmeDecoding, CountersPrintAll128Bits) {
  struct Case {
    Counter128 value;
    const char* text;
  } cases[] = {
      {{0, 0}, "0"},
      {{9, 0}, "9"},
      {{10, 0}, "10"},
      {{kAllOnes, 0}, "18446744073709551615"},
      {{0, 1}, "18446744073709551616"},
      {{0x098A224000000000, 0x4B3B4CA85A86C47A}, "100000000000000000000000000000000000000"},
      {{kAllOnes, kAllOnes}, "340282366920938463463374607431768211455"},
  };
  for (const Case& c : cases) {
    std::string bytes(16, '\0');
    PutLeAt(bytes, 0, c.value.low, 8);
    PutLeAt(bytes, 8, c.value.high, 8);
    char text[Decimal128Bytes];
    Le128Decimal(BlockData(bytes), text);
    EXPECT_EQ(std::string(text), c.text);
  }
}

TEST(NvmeDecoding, HealthValuesAtTheirEdges) {
  struct Case {
    int line;
    size_t at;
    unsigned value;
    // Width of the stored value; the rest of the log stays zero.
    int bytes;
    const char* text;
  } cases[] = {
      {0, 0, 0x1F, 1, "Critical warning     : 0x1f\n"},
      {0, 0, 0xFF, 1, "Critical warning     : 0xff\n"},
      {1, 1, 0, 2, "Temperature          : -\n"},
      {1, 1, 273, 2, "Temperature          : 0 C\n"},
      {1, 1, 200, 2, "Temperature          : -73 C\n"},
      {1, 1, 65535, 2, "Temperature          : 65262 C\n"},
      {1, 1, 0x0100 + 60, 2, "Temperature          : 43 C\n"},  // both bytes read
      {2, 3, 0, 1, "Available spare      : 0 %\n"},
      {3, 4, 255, 1, "Spare threshold      : 255 %\n"},
      {4, 5, 255, 1, "Percentage used      : 255 %\n"},
      {9, 96, 1, 1, "Controller busy time : 1\n"},
  };
  // 273 is subtracted as a signed step, so 200 kelvin gives -73 C. 0x0100 + 60 is 316 and gives 43
  // C; the low byte alone would give -213 C.
  for (const Case& c : cases) {
    std::string log(512, '\0');
    PutLeAt(log, c.at, c.value, c.bytes);
    char text[HealthLineBytes];
    FormatHealthLine(BlockData(log), c.line, text);
    EXPECT_EQ(std::string(text), c.text);
  }
}

// File mode decides by the dump's size: 8192 bytes are decoded as NVMe blocks, yet the drive line
// still says ATA. There are no "ok!" lines, since nothing is asked of a drive.
TEST(NvmeFileMode, AnIdentifyPairIsReadAsAnNvmeDrive) {
  WorkingFolder folder;
  WriteWholeFile("id.bin", kController + kNamespace);
  WriteWholeFile("smart.bin", kHealth);
  int status = -1;
  EXPECT_EQ(RunToolCapture({"fny"}, "", &status),
            kBanner + "Drive: 0(ATA)\n" + kIdentifyLines + kHealthLines);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile("drevix.txt"),
            Crlf("v0.6a\nDrive: 0(ATA)\n" + kIdentifyLines + kSerialLine + kHealthLines));
  // The dumps are input here and must come through the run unchanged.
  EXPECT_EQ(ReadWholeFile("id.bin"), kController + kNamespace);
  EXPECT_EQ(ReadWholeFile("smart.bin"), kHealth);
}

// The size field is 64 bits wide; an 8 TB disk of 512-byte blocks has more
// blocks than 32 bits hold.
TEST(NvmeFileMode, ANamespaceBeyond2To32BlocksShowsItsWholeSize) {
  WorkingFolder folder;
  // Kept in 32 bits, the count would drop to 3519069872 blocks and show 1718295 MB instead of
  // 3815447.
  WriteWholeFile("id.bin", kController + NamespaceBlock(7814037168, 0, {9}));
  WriteWholeFile("smart.bin", kHealth);
  std::string console = RunToolCapture({"fy"});
  EXPECT_EQ(console.substr(0, console.find("\nSmart:")),
            kBanner + "Drive: 0(ATA)\n" +
                "Model: Samsung SSD 970 EVO Plus 1TB            \n"
                "Fw   : 2B2QEXM7\n"
                "Size : 3815447 MB\n");
  std::string report = ReadWholeFile("drevix.txt");
  EXPECT_NE(report.find("Size : 3815447 MB\r\n"), std::string::npos) << report;
}

// Whatever part of the log could be read is decoded and the rest counts as zero, so all the lines
// are printed even when the file is missing. Zero kelvin shows as a dash.
TEST(NvmeFileMode, MissingOrShortHealthLogDecodesWhatWasRead) {
  const std::string zeroLines =
      "\nSmart:\n"
      "Critical warning     : 0x00\n"
      "Temperature          : -\n"
      "Available spare      : 0 %\n"
      "Spare threshold      : 0 %\n"
      "Percentage used      : 0 %\n"
      "Data units read      : 0\n"
      "Data units written   : 0\n"
      "Host read commands   : 0\n"
      "Host write commands  : 0\n"
      "Controller busy time : 0\n"
      "Power cycles         : 0\n"
      "Power on hours       : 0\n"
      "Unsafe shutdowns     : 0\n"
      "Media errors         : 0\n"
      "Error log entries    : 0\n";
  struct Case {
    const char* name;
    bool present;
    // With 511 bytes the values match the full log because the lost last byte lies beyond the
    // counters, but the read error is still shown. A file of 600 bytes gives no error, and its
    // first 512 bytes are used.
    size_t bytes;
    std::string console;
  } cases[] = {
      {"missing", false, 0, "Open Smart file Error\n" + zeroLines},
      {"empty", true, 0, "Read Smart file Error\n" + zeroLines},
      // 6 bytes: warning, temperature and the three percentages.
      {"six bytes", true, 6,
       "Read Smart file Error\n\nSmart:\nCritical warning     : 0x00\n"
       "Temperature          : 37 C\nAvailable spare      : 100 %\n"
       "Spare threshold      : 10 %\nPercentage used      : 3 %\n" +
           zeroLines.substr(zeroLines.find("Data units read"))},
      {"511 bytes", true, 511, "Read Smart file Error\n" + kHealthLines},
      {"longer", true, 600, kHealthLines},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    WriteWholeFile("id.bin", kController + kNamespace);
    // The 88 added bytes make 600, the longest case; each case then takes its own length from the
    // front.
    if (c.present) WriteWholeFile("smart.bin", (kHealth + std::string(88, 'x')).substr(0, c.bytes));
    EXPECT_EQ(RunToolCapture({"fy"}), kBanner + "Drive: 0(ATA)\n" + kIdentifyLines + c.console)
        << c.name;
  }
}

// Just 8192 bytes mean NVMe, so one byte more or less falls back to ATA decoding. At 100 bytes
// even an ATA block is incomplete, which adds the read error.
TEST(NvmeFileMode, OtherIdentifyDumpSizesStayAta) {
  const std::string ataTable = "\nSmart:\n id val            raw\n";
  struct Case {
    size_t bytes;
    const char* readError;
  } cases[] = {{8191, ""}, {8193, ""}, {4096, ""}, {512, ""}, {100, "Read ID file Error\n"}};
  for (const Case& c : cases) {
    WorkingFolder folder;
    WriteWholeFile("id.bin", (kController + kNamespace + "x").substr(0, c.bytes));
    // An all-zero SMART block has no attributes, so the ATA table is expected as a bare heading.
    WriteWholeFile("smart.bin", std::string(512, '\0'));
    std::string console = RunToolCapture({"fy"});
    // The controller block read as an ATA block: its byte pairs swapped.
    EXPECT_EQ(console.substr(0, kBanner.size() + 14 + strlen(c.readError) + 7),
              kBanner + "Drive: 0(ATA)\n" + c.readError + "Model: ")
        << c.bytes;
    EXPECT_EQ(console.find("Samsung"), std::string::npos) << c.bytes;
    EXPECT_EQ(console.substr(console.size() - ataTable.size()), ataTable) << c.bytes;
  }
}

TEST(NvmeListing, AnNvmeDiskIsListedWithItsTexts) {
  WorkingFolder folder;
  NvmeDrive();
  SimAddDrive(1);
  // Without an argument the run lists the drives and then reads its choice from the given input.
  // Just the text between the banner and the prompt starting with "Please" is compared.
  std::string console = RunToolCapture({}, "9y\n");
  EXPECT_EQ(console.substr(kBanner.size(), console.find("Please") - kBanner.size()),
            " 0: NVMe    Samsung SSD 970\n 1: ATA     SIM DRIVE\n");
}

// Two runs in one process, an NVMe drive then an ATA drive and back: each
// run reads its own drive's kind of blocks with its own requests.
TEST(NvmeTransport, EachRunOfAProcessTakesItsOwnDrivesKind) {
  WorkingFolder folder;
  NvmeDrive();
  AddSampleDrive(1);
  struct Run {
    const char* argument;
    const char* driveLine;
    // The bus-type query comes first for both kinds. Three more queries follow for NVMe, three ATA
    // pass-through requests for ATA.
    std::vector<DWORD> codes;
    const char* smartLine;  // a line only that kind's SMART stage shows
  } runs[] = {
      {"0y", "Drive: 0(NVMe)\n", std::vector<DWORD>(4, IOCTL_STORAGE_QUERY_PROPERTY),
       "Power on hours       : 4321\n"},
      {"1y", "Drive: 1(ATA)\n",
       {IOCTL_STORAGE_QUERY_PROPERTY, IOCTL_ATA_PASS_THROUGH, IOCTL_ATA_PASS_THROUGH,
        IOCTL_ATA_PASS_THROUGH},
       " id val            raw\n"},
      {"0y", "Drive: 0(NVMe)\n", std::vector<DWORD>(4, IOCTL_STORAGE_QUERY_PROPERTY),
       "Power on hours       : 4321\n"}};
  for (const Run& run : runs) {
    // The request log grows from run to run, so its length is noted here to pick out this run's
    // requests afterwards.
    const size_t before = SimRequests().size();
    std::string console = RunToolCapture({run.argument});
    EXPECT_EQ(console.substr(0, kBanner.size() + strlen(run.driveLine)),
              kBanner + run.driveLine)
        << run.argument;
    EXPECT_NE(console.find(run.smartLine), std::string::npos) << run.argument;
    // The kind is kept in a global that outlives a run. The third run, back on the NVMe drive,
    // shows that the ATA run's value does not stay. The expected kind follows from the first
    // request after the bus-type query.
    EXPECT_EQ(DriveKind, run.codes[1] == IOCTL_ATA_PASS_THROUGH ? DriveAta : DriveNvme)
        << run.argument;
    const std::vector<DWORD> codes = SimControlCodesSince(before);
    EXPECT_EQ(codes, run.codes) << run.argument;
  }
}

}  // namespace

namespace {

// Standard output and standard error of a file-mode run.
std::string FileModeRunErrors(std::string* console) {
  // Returns what went to standard error and puts standard output into *console, so the pointer
  // must not be null.
  return CaptureErrors([&] { *console = RunToolCapture({"fny"}); });
}

// Bytes are replaced one for one, which keeps the field widths: the 17-byte model still has 23
// spaces after it. 0x7F and 0xFF are replaced as well as the bytes below the space. A CR LF inside
// a model therefore cannot start a line of its own in the console or the report.
TEST(NvmeFileMode, ControlBytesInTheTextsShowAsQuestionMarks) {
  WorkingFolder folder;
  std::string controller = ControllerBlock("\x1b[31mRED\r\nFAKE: 1", "F\x7f\xff", "S\nN");
  WriteWholeFile("id.bin", controller + kNamespace);
  WriteWholeFile("smart.bin", kHealth);
  std::string console;
  FileModeRunErrors(&console);
  const std::string shown = "Model: ?[31mRED??FAKE: 1" + std::string(23, ' ') + "\nFw   : F??" +
                            std::string(5, ' ') + "\n";
  EXPECT_NE(console.find(shown), std::string::npos) << console;
  const std::string report = ReadWholeFile("drevix.txt");
  EXPECT_NE(report.find(Crlf(shown)), std::string::npos);
  EXPECT_NE(report.find("S/N  : S?N" + std::string(17, ' ') + "\r\n"), std::string::npos) << report;
  EXPECT_EQ(ReadWholeFile("id.bin"), controller + kNamespace);  // the dump keeps the drive's bytes
}

// 2^32 MB is the first size that 32 bits cannot hold and would print as 0; 5 PiB would print as
// 1073741824. The last case, 2^32 - 1 blocks of 1 MB, is the largest that still fits.
TEST(NvmeFileMode, SizesPast4PebibytesPrintInFull) {
  struct Case {
    uint64_t blocks;
    unsigned char shift;
    const char* size;
  } cases[] = {
      {uint64_t{1} << 43, 9, "Size : 4294967296 MB\n"},        // 4 PiB: 2^32 MB
      {(uint64_t{5} << 40) / 512 * 1024, 9, "Size : 5368709120 MB\n"},  // 5 PiB
      {(uint64_t{1} << 32) - 1, 20, "Size : 4294967295 MB\n"},  // just below: as before
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    WriteWholeFile("id.bin", kController + NamespaceBlock(c.blocks, 0, {c.shift}));
    WriteWholeFile("smart.bin", kHealth);
    std::string console = RunToolCapture({"fy"});
    EXPECT_NE(console.find(c.size), std::string::npos) << c.size << console;
  }
}

// An id.bin no run writes still gives the messages it always did, and one
// sentence on standard error that says what it is.
TEST(NvmeFileMode, OddIdentifyDumpSizesAreExplained) {
  struct Case {
    size_t bytes;
    bool explained;
  } cases[] = {{4096, true}, {100, true}, {0, true}, {8193, true}, {512, false}, {8192, false}};
  for (const Case& c : cases) {
    WorkingFolder folder;
    // The two blocks and one more byte make 8193, the longest case.
    WriteWholeFile("id.bin", (kController + kNamespace + "x").substr(0, c.bytes));
    WriteWholeFile("smart.bin", kHealth);
    std::string console;
    std::string errors = FileModeRunErrors(&console);
    // The two fixed sizes are worded in the sentence, and the actual size follows as plain digits
    // without a thousands separator.
    const std::string sentence = "id.bin is not a dump file this program writes (512 bytes for an ATA "
                                 "drive, 8,192 for an NVMe drive): it holds " +
                                 std::to_string(c.bytes) + " bytes.\n";
    // Compared as a whole, so the two valid sizes must leave standard error empty and the others
    // must give this sentence and nothing else.
    EXPECT_EQ(errors, c.explained ? sentence : "") << c.bytes;
  }
  // A missing id.bin is said on standard output alone, as always.
  WorkingFolder folder;
  // Nothing was written to this new folder, so the run finds no id.bin.
  std::string console;
  EXPECT_EQ(FileModeRunErrors(&console), "");
  EXPECT_NE(console.find("Open ID file Error\n"), std::string::npos);
}

}  // namespace
