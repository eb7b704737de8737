// The Identify and SMART stages: what they print and append for real drives'
// blocks, for hand-made blocks that show each decoding rule, and for every
// failure a drive or a dump file can give them.
#include <stdint.h>
#include <string.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "common/run_state.h"
#include "simdrives/simulated_drives.h"
#include "stages/block_bytes.h"
#include "stages/stages.h"
#include "tests/test_support.h"

namespace {

const char kBanner[] = "Drevix v0.6a by Halvorsk\n";
const char kTableHead[] = "\nSmart:\n id val            raw\n";

// An IDENTIFY block holding the given ATA strings and sector counts.
std::string IdentifyBlock(const std::string& model, const std::string& firmware,
                          uint64_t sectors48, uint32_t sectors28 = 0,
                          const std::string& serial = "") {
  std::string block(512, '\0');
  auto put_text = [&](size_t at, size_t length, const std::string& text) {
    std::string field = text.substr(0, length);
    field.resize(length, ' ');
    for (size_t i = 0; i < length; i += 2) {  // first character in the high byte
      block[at + i] = field[i + 1];
      block[at + i + 1] = field[i];
    }
  };
  put_text(20, 20, serial);
  put_text(46, 8, firmware);
  put_text(54, 40, model);
  PutLeAt(block, 120, sectors28, 4);
  PutLeAt(block, 200, sectors48, 8);
  return block;
}

struct Attribute {
  int slot;
  unsigned char id;
  unsigned char value;
  uint64_t raw;
};

// A SMART block with the attributes in their slots and a valid checksum.
std::string SmartBlock(std::initializer_list<Attribute> attributes) {
  std::string block(512, '\0');
  for (const Attribute& a : attributes) {
    size_t at = 2 + 12 * a.slot;
    block[at] = static_cast<char>(a.id);
    block[at + 1] = 0x03;
    block[at + 3] = static_cast<char>(a.value);
    block[at + 4] = static_cast<char>(a.value);
    PutLeAt(block, at + 5, a.raw, 6);
  }
  unsigned sum = 0;
  for (int i = 0; i < 511; i++) sum += static_cast<unsigned char>(block[i]);
  block[511] = static_cast<char>(-sum & 0xFF);
  return block;
}

void PutBlock(UCHAR* target, const std::string& block) { memcpy(target, block.data(), 512); }

// The console text of a file-mode run over the given dump files.
std::string FileModeRun(const std::string* identify, const std::string* smart) {
  if (identify) WriteWholeFile("id.bin", *identify);
  if (smart) WriteWholeFile("smart.bin", *smart);
  return RunToolCapture({"fy"});
}

// A drive-mode run of drive 0 with option letters.
std::string DriveRun(const char* options = "0y") { return RunToolCapture({options}); }

TEST(FileMode, RealDrivesPrintAndAppendTheirBlocks) {
  std::vector<std::string> drives = RealDriveNames();
  ASSERT_FALSE(drives.empty()) << "no real drive data at " DREVIX_REALDATA;
  for (const std::string& drive : drives) {
    WorkingFolder folder;
    std::string identify = RealDriveBlock(drive, "id.bin");
    std::string smart = RealDriveBlock(drive, "smart.bin");
    std::string expected =
        ReadWholeFile(std::string(DREVIX_SOURCE_DIR) + "/tests/realdata_expected/" + drive + ".txt");
    ASSERT_FALSE(expected.empty()) << drive;
    EXPECT_EQ(FileModeRun(&identify, &smart), expected) << drive;
    std::string echoed = expected.substr(strlen(kBanner));
    EXPECT_EQ(ReadWholeFile("drevix.txt"), Crlf("v0.6a\n" + echoed)) << drive;
    // File mode reads the dump files and leaves them as they were.
    EXPECT_EQ(ReadWholeFile("id.bin"), identify) << drive;
  }
}

TEST(FileMode, ModelKeepsItsTrailingSpaces) {
  WorkingFolder folder;
  std::string identify = IdentifyBlock("ABCDEFGHIJKLMNOPQRST", "1.0", 0);
  std::string smart = SmartBlock({});
  std::string out = FileModeRun(&identify, &smart);
  EXPECT_NE(out.find("Model: ABCDEFGHIJKLMNOPQRST                    \n"
                     "Fw   : 1.0     \n"),
            std::string::npos)
      << out;
}

TEST(FileMode, WithoutDumpFilesDecodesZeroBlocks) {
  WorkingFolder folder;
  EXPECT_EQ(FileModeRun(nullptr, nullptr),
            std::string(kBanner) + "Drive: 0(ATA)\n" + "Open ID file Error\n" +
                "Model: \nFw   : \nSize : 0 MB\n" + "Open Smart file Error\n" + kTableHead);
  // File housekeeping stays on the console; the report gets the rest.
  EXPECT_EQ(ReadWholeFile("drevix.txt"),
            Crlf(std::string("v0.6a\nDrive: 0(ATA)\nModel: \nFw   : \nSize : 0 MB\n") + kTableHead));
}

TEST(FileMode, ShortDumpFilesDecodeWhatWasRead) {
  WorkingFolder folder;
  std::string identify = IdentifyBlock("SHORT DISK", "F1", 0).substr(0, 100);
  std::string smart = SmartBlock({{0, 9, 99, 1234}}).substr(0, 20);
  EXPECT_EQ(FileModeRun(&identify, &smart),
            std::string(kBanner) + "Drive: 0(ATA)\n" + "Read ID file Error\n" +
                "Model: SHORT DISK                              \nFw   : F1      \nSize : 0 MB\n" +
                "Read Smart file Error\n" + kTableHead + "009  99           1234\n");
}

TEST(FileMode, LongerDumpFilesReadTheirFirst512Bytes) {
  WorkingFolder folder;
  std::string identify = IdentifyBlock("LONG", "F2", 4096) + std::string(100, 'x');
  std::string smart = SmartBlock({{0, 1, 100, 7}}) + std::string(100, '\x01');
  std::string out = FileModeRun(&identify, &smart);
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  EXPECT_NE(out.find("Size : 2 MB\n"), std::string::npos) << out;
  EXPECT_NE(out.find("001 100              7\n"), std::string::npos) << out;
}

TEST(Capacity, MegabytesFromTheSectorCounts) {
  struct Case {
    uint64_t sectors48;
    uint32_t sectors28;
    uint64_t megabytes;
  } cases[] = {
      {2048, 0, 1},
      {4095, 0, 1},                        // a part of a megabyte is dropped
      {1953525168, 268435455, 953869},     // the 48-bit count wins
      {0, 39070080, 19077},                // no 48-bit count: the 28-bit count
      {0, 0, 0},
      {(uint64_t{1} << 43) + (5 << 11), 0, (uint64_t{1} << 32) + 5},  // past 2^32 MB: all 64 bits
      {7814037168, 0, 3815447},            // 2^32 sectors and more: all 48 bits count
      {uint64_t{1} << 32, 0, 2097152},
  };
  for (const Case& c : cases) {
    std::string block = IdentifyBlock("", "", c.sectors48, c.sectors28);
    EXPECT_EQ(CapacityMegabytes(BlockData(block)), c.megabytes)
        << c.sectors48 << " / " << c.sectors28;
  }
}

// Word 106 and words 117-118 give the logical sector size; only a valid word
// 106 with bit 12 set and a size of at least 256 words changes the capacity.
TEST(Capacity, LargeLogicalSectorsMultiplyTheCount) {
  struct Case {
    const char* name;
    uint64_t sectors48;
    uint32_t sectors28;
    uint16_t word106;
    uint32_t sectorWords;  // words 117-118
    uint64_t megabytes;
  } cases[] = {
      {"4096-byte sectors", 244190646, 0, 0x5000, 2048, 953869},
      {"4096-byte sectors, 28-bit count", 0, 2621440, 0x5000, 2048, 10240},
      {"520-byte sectors", 2048 * 1024, 0, 0x5000, 260, 1040},
      {"2^40 sectors of 2^24 words: the product passes 64 bits", (uint64_t{1} << 40) + 2048, 0,
       0x5000, 1u << 24, (uint64_t{1} << 45) + 65536},
      {"4096-byte sectors, 2^36 of them", uint64_t{1} << 36, 0, 0x5000, 2048, 268435456},
      {"bit 12 clear", 244190646, 0, 0x4000, 2048, 119233},
      {"bit 14 clear", 244190646, 0, 0x1000, 2048, 119233},
      {"bit 15 set", 244190646, 0, 0xD000, 2048, 119233},
      {"size below 256 words", 244190646, 0, 0x5000, 255, 119233},
      {"size 0", 244190646, 0, 0x5000, 0, 119233},
      {"size exactly 256 words", 244190646, 0, 0x5000, 256, 119233},
      {"large physical sectors only (QEMU's 6000h)", 244190646, 0, 0x6000, 2048, 119233},
      {"high word of the size", 2048, 0, 0x5000, 0x10000, 256},
  };
  for (const Case& c : cases) {
    std::string block = IdentifyBlock("", "", c.sectors48, c.sectors28);
    PutLeAt(block, 212, c.word106, 2);
    PutLeAt(block, 234, c.sectorWords, 4);
    EXPECT_EQ(CapacityMegabytes(BlockData(block)), c.megabytes)
        << c.name;
  }
}

TEST(FileMode, FourKibibyteSectorDriveShowsItsTrueSize) {
  WorkingFolder folder;
  std::string identify = IdentifyBlock("BIG SECTORS", "F4K", 488378646);
  identify[212] = 0x00;
  identify[213] = 0x50;
  identify[234] = 0x00;
  identify[235] = 0x08;  // 2048 words
  std::string smart = SmartBlock({});
  EXPECT_NE(FileModeRun(&identify, &smart).find("Size : 1907729 MB\n"), std::string::npos);
}

TEST(SmartTable, SkipsUnusedSlotsAndReadsAllThirty) {
  WorkingFolder folder;
  std::string identify = IdentifyBlock("T", "F", 0);
  std::string smart = SmartBlock({{0, 1, 100, 0}, {1, 5, 100, 0}, {2, 9, 98, 77},
                                  {4, 12, 100, 40}, {29, 199, 200, 3}});
  smart[362] = 0x0A;  // past the thirtieth entry: never read as an entry
  smart[365] = 0x64;
  std::string out = FileModeRun(&identify, &smart);
  EXPECT_NE(out.find(std::string(kTableHead) +
                     "001 100              0\n005 100              0\n"
                     "009  98             77\n012 100             40\n"
                     "199 200              3\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("010 "), std::string::npos) << out;
}

TEST(SmartTable, ThirtyEntriesGiveThirtyRows) {
  WorkingFolder folder;
  std::string identify = IdentifyBlock("T", "F", 0);
  std::string smart(512, '\0');
  for (int i = 0; i < 30; i++) smart[2 + 12 * i] = static_cast<char>(i + 1);
  std::string out = FileModeRun(&identify, &smart);
  std::string table = out.substr(out.find(kTableHead) + strlen(kTableHead));
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 30);
  EXPECT_EQ(table.substr(table.size() - 23), "030   0              0\n");
}

TEST(SmartTable, RowsPrintTheWhole48BitRawValue) {
  WorkingFolder folder;
  std::string identify = IdentifyBlock("T", "F", 0);
  std::string smart = SmartBlock({{0, 194, 7, (uint64_t{1} << 32) + 2},
                                  {1, 241, 255, 0xFFFFFFFFFFFF}});
  std::string out = FileModeRun(&identify, &smart);
  EXPECT_NE(out.find("194   7     4294967298\n241 255 281474976710655\n"), std::string::npos) << out;
}

TEST(SwapBytePairs, SwapsEachPairAndLeavesAnOddLastByte) {
  struct Case {
    const char* in;
    size_t length;
    const char* out;
  } cases[] = {{"", 0, ""}, {"a", 1, "a"}, {"ab", 2, "ba"}, {"abc", 3, "bac"}, {"abcd", 4, "badc"}};
  for (const Case& c : cases) {
    char bytes[8] = {};
    memcpy(bytes, c.in, c.length);
    SwapBytePairs(reinterpret_cast<unsigned char*>(bytes), c.length);
    EXPECT_EQ(std::string(bytes, c.length), c.out);
  }
}

TEST(SmartChecksum, SumMustBeANonzeroMultipleOf256) {
  std::string block(512, '\0');
  const unsigned char* bytes = BlockData(block);
  EXPECT_FALSE(SmartChecksumOk(bytes));  // all zero
  block[0] = '\x80';
  block[1] = '\x80';
  EXPECT_TRUE(SmartChecksumOk(bytes));
  block[2] = 1;
  EXPECT_FALSE(SmartChecksumOk(bytes));
  std::string full(512, '\xFF');  // 512 * 255 = 130560 = 510 * 256
  EXPECT_TRUE(SmartChecksumOk(BlockData(full)));
}

// Drive mode over the simulated stack.
class DriveMode : public ::testing::Test {
 protected:
  void SetUp() override {
    identify_ = IdentifyBlock("SIM MODEL", "SIM1", 20480, 0, "SERIAL42");
    smart_ = SmartBlock({{0, 9, 100, 321}});
    PutBlock(drive().identify, identify_);
    PutBlock(drive().smart, smart_);
  }
  SimDrive& drive() { return SimAddDrive(0); }

  WorkingFolder folder_;
  std::string identify_, smart_;
  const std::string decoded_ =
      "Model: SIM MODEL                               \nFw   : SIM1    \nSize : 10 MB\n";
  const std::string table_ = std::string(kTableHead) + "009 100            321\n";
};

TEST_F(DriveMode, GoodRunSavesPrintsAndAppends) {
  EXPECT_EQ(DriveRun(), std::string(kBanner) + "Drive: 0(ATA)\n" + "Identify - ok!\n" + decoded_ +
                            "Smart - ok!\n" + table_);
  EXPECT_EQ(ReadWholeFile("drevix.txt"), Crlf("v0.6a\nDrive: 0(ATA)\n" + decoded_ + table_));
  EXPECT_EQ(ReadWholeFile("id.bin"), identify_);
  EXPECT_EQ(ReadWholeFile("smart.bin"), smart_);
}

TEST_F(DriveMode, SerialNumberGoesToTheReportOnly) {
  std::string out = DriveRun("0ny");
  EXPECT_EQ(out.find("SERIAL42"), std::string::npos);
  EXPECT_EQ(ReadWholeFile("drevix.txt"),
            Crlf("v0.6a\nDrive: 0(ATA)\n" + decoded_ + "S/N  : SERIAL42            \n" + table_));
}

TEST_F(DriveMode, NoSerialLineWithoutAnOpenReport) {
  MakeFolder("drevix.txt");
  std::string out = DriveRun("0ny");
  EXPECT_EQ(out, std::string(kBanner) + "Drive: 0(ATA)\n" + "Create log file error\n" +
                     "Identify - ok!\n" + decoded_ + "Smart - ok!\n" + table_);
  EXPECT_EQ(out.find("S/N"), std::string::npos);
}

// Each failure of the drive, with the message it gives on the console and in
// the report, and the dump files it leaves.
TEST_F(DriveMode, EveryDriveFailureGivesItsMessage) {
  struct Case {
    void (*arrange)(SimDrive&);
    std::string message;
    bool identifyFails;  // else the SMART stage fails
  };
  const Case cases[] = {
      {[](SimDrive& d) { d.identifyAnswer.failWith = 0x1F; }, "IOCtl: Identify failed 0x1f!\n", true},
      {[](SimDrive& d) { d.identifyAnswer.status = 0x51; }, "ATA: Identify failed! Error: 0x51\n", true},
      {[](SimDrive& d) { d.enableAnswer.failWith = 0x32; }, "IOCtl: SmartEnable failed 0x32!\n", false},
      {[](SimDrive& d) { d.enableAnswer.status = 0x41; }, "ATA: SmartEnable failed! Error: 0x41\n", false},
      {[](SimDrive& d) { d.smartAnswer.failWith = 0x45D; }, "IOCtl: GetSmart failed 0x45d!\n", false},
      {[](SimDrive& d) { d.smartAnswer.status = 0x51; }, "ATA: GetSmart failed! Error: 0x51\n", false},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    PutBlock(drive().identify, identify_);
    PutBlock(drive().smart, smart_);
    c.arrange(drive());
    std::string identifyEcho = c.identifyFails ? c.message : decoded_;
    std::string smartEcho = c.identifyFails ? table_ : c.message;
    std::string identifyOut = c.identifyFails ? c.message : "Identify - ok!\n" + decoded_;
    std::string smartOut = c.identifyFails ? "Smart - ok!\n" + table_ : c.message;
    EXPECT_EQ(DriveRun(), std::string(kBanner) + "Drive: 0(ATA)\n" + identifyOut + smartOut) << c.message;
    EXPECT_EQ(ReadWholeFile("drevix.txt"), Crlf("v0.6a\nDrive: 0(ATA)\n" + identifyEcho + smartEcho))
        << c.message;
    EXPECT_EQ(FileExists("id.bin"), !c.identifyFails) << c.message;
    EXPECT_EQ(FileExists("smart.bin"), c.identifyFails) << c.message;
  }
}

TEST_F(DriveMode, ChecksumErrorStillSavesAndShows) {
  smart_[511] ^= 1;
  PutBlock(drive().smart, smart_);
  EXPECT_EQ(DriveRun(), std::string(kBanner) + "Drive: 0(ATA)\n" + "Identify - ok!\n" + decoded_ +
                            "Smart data checksum error!\nSmart - ok!\n" + table_);
  EXPECT_EQ(ReadWholeFile("smart.bin"), smart_);
  EXPECT_EQ(ReadWholeFile("drevix.txt").find("checksum"), std::string::npos);
}

TEST_F(DriveMode, AllZeroSmartBlockFailsTheChecksumAndShowsNoRows) {
  memset(drive().smart, 0, 512);
  std::string out = DriveRun();
  EXPECT_NE(out.find("Smart data checksum error!\nSmart - ok!\n" + std::string(kTableHead)), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - strlen(kTableHead)), kTableHead);
}

TEST_F(DriveMode, DumpFilesThatCannotBeCreatedEndTheirStage) {
  MakeFolder("id.bin");
  MakeFolder("smart.bin");
  EXPECT_EQ(DriveRun(), std::string(kBanner) + "Drive: 0(ATA)\n" + "Identify: Create File Error\n" +
                            "Smart: Create File Error\n");
  EXPECT_EQ(ReadWholeFile("drevix.txt"), Crlf("v0.6a\nDrive: 0(ATA)\n"));
}

#ifndef _WIN32
TEST_F(DriveMode, DumpThatFailsAtCloseIsAWriteError) {
  // A full disk of its own (a one-page tmpfs, filled) takes the buffered
  // write and refuses it when the file closes.
  if (geteuid() != 0 || mkdir("disk", 0755) != 0 ||
      mount("tmpfs", "disk", "tmpfs", 0, "size=4k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_EQ(chdir("disk"), 0);
  WriteWholeFile("filler", std::string(64 * 1024, 'x'));
  EXPECT_EQ(DriveRun(), std::string(kBanner) + "Drive: 0(ATA)\n" + "Identify: Write File Error\n" +
                            decoded_ + "Smart: Write File Error\n" + table_);
  ASSERT_EQ(chdir(".."), 0);
  umount2("disk", MNT_DETACH);
}
#endif


TEST_F(DriveMode, SuccessWithoutDataFailsTheStageAndKeepsTheEarlierDump) {
  struct Case {
    void (*arrange)(SimDrive&);
    std::string message;
    bool identifyFails;
  } cases[] = {
      {[](SimDrive& d) { d.identifyAnswer.sendsData = false; }, "IOCtl: Identify failed 0x45d!\n", true},
      {[](SimDrive& d) { d.smartAnswer.sendsData = false; }, "IOCtl: GetSmart failed 0x45d!\n", false},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    SetUp();
    WriteWholeFile("id.bin", "earlier id");
    WriteWholeFile("smart.bin", "earlier smart");
    c.arrange(drive());
    int status = -1;
    std::string out = RunToolCapture({"0y"}, "", &status);
    std::string identifyOut = c.identifyFails ? c.message : "Identify - ok!\n" + decoded_;
    std::string smartOut = c.identifyFails ? "Smart - ok!\n" + table_ : c.message;
    EXPECT_EQ(out, std::string(kBanner) + "Drive: 0(ATA)\n" + identifyOut + smartOut) << c.message;
    EXPECT_EQ(ReadWholeFile("drevix.txt"),
              Crlf("v0.6a\nDrive: 0(ATA)\n" + (c.identifyFails ? c.message : decoded_) +
                   (c.identifyFails ? table_ : c.message)))
        << c.message;
    EXPECT_EQ(ReadWholeFile("id.bin"), c.identifyFails ? "earlier id" : identify_) << c.message;
    EXPECT_EQ(ReadWholeFile("smart.bin"), c.identifyFails ? smart_ : "earlier smart") << c.message;
    EXPECT_EQ(status, 1) << c.message;
  }
}

// A block with the signature A5h in byte 510 must sum to 0 modulo 256.
TEST(IdentifyChecksum, SignedBlocksMustSumToZero) {
  std::string block = IdentifyBlock("SIGNED", "1", 2048);
  const unsigned char* bytes = BlockData(block);
  EXPECT_TRUE(IdentifyChecksumOk(bytes));  // no signature: nothing to check
  block[510] = '\xA5';
  EXPECT_FALSE(IdentifyChecksumOk(bytes));
  unsigned sum = 0;
  for (int i = 0; i < 511; i++) sum += static_cast<unsigned char>(block[i]);
  block[511] = static_cast<char>(-sum & 0xFF);
  EXPECT_TRUE(IdentifyChecksumOk(bytes));
  block[100] ^= 0x10;
  EXPECT_FALSE(IdentifyChecksumOk(bytes));
  block[510] = '\xA4';  // no signature: the sum does not matter
  EXPECT_TRUE(IdentifyChecksumOk(bytes));
  for (const std::string& drive : RealDriveNames()) {
    std::string real = RealDriveBlock(drive, "id.bin");
    EXPECT_EQ(static_cast<unsigned char>(real[510]), 0xA5) << drive;
    EXPECT_TRUE(IdentifyChecksumOk(BlockData(real))) << drive;
  }
}

TEST_F(DriveMode, IdentifyChecksumErrorIsOnTheConsoleOnlyAndTheStageGoesOn) {
  identify_[510] = '\xA5';
  identify_[511] = '\x01';
  PutBlock(drive().identify, identify_);
  int status = -1;
  EXPECT_EQ(RunToolCapture({"0y"}, "", &status),
            std::string(kBanner) + "Drive: 0(ATA)\n" + "Identify data checksum error!\nIdentify - ok!\n" +
                decoded_ + "Smart - ok!\n" + table_);
  EXPECT_EQ(ReadWholeFile("id.bin"), identify_);
  EXPECT_EQ(ReadWholeFile("drevix.txt"), Crlf("v0.6a\nDrive: 0(ATA)\n" + decoded_ + table_));
  EXPECT_EQ(status, 1);
}

TEST(FileMode, IdentifyChecksumIsNotCheckedOnDumpFiles) {
  WorkingFolder folder;
  std::string identify = IdentifyBlock("T", "F", 2048);
  identify[510] = '\xA5';
  identify[511] = '\x01';
  std::string smart = SmartBlock({});
  EXPECT_EQ(FileModeRun(&identify, &smart).find("checksum"), std::string::npos);
}

TEST_F(DriveMode, DumpFilesReplaceLongerOnesOfAnEarlierRun) {
  WriteWholeFile("id.bin", std::string(1500, 'i'));
  WriteWholeFile("smart.bin", std::string(700, 's'));
  DriveRun();
  EXPECT_EQ(ReadWholeFile("id.bin"), identify_);
  EXPECT_EQ(ReadWholeFile("smart.bin"), smart_);
}

}  // namespace

namespace {

// Control bytes a drive sends in its texts never reach the terminal or the
// report: each shows as '?', the fields keep their length, and id.bin keeps
// the drive's bytes.
TEST(DriveTexts, ControlBytesShowAsQuestionMarks) {
  const std::string identify = IdentifyBlock("\x1b[2J\r\nFAKE: 1\x7f", "1\t\x80", 0, 0, "SER\nIAL");
  const std::string shown = "Model: ?[2J??FAKE: 1?" + std::string(26, ' ') + "\nFw   : 1??" +
                            std::string(5, ' ') + "\n";
  const std::string serial = "S/N  : SER?IAL" + std::string(13, ' ') + "\r\n";
  for (bool fromDrive : {false, true}) {
    WorkingFolder folder;
    std::string console;
    if (fromDrive) {
      PutBlock(SimAddDrive(0).identify, identify);
      console = RunToolCapture({"0ny"});
    } else {
      WriteWholeFile("id.bin", identify);
      WriteWholeFile("smart.bin", SmartBlock({}));
      console = RunToolCapture({"fny"});
    }
    EXPECT_NE(console.find(shown), std::string::npos) << fromDrive << console;
    const std::string report = ReadWholeFile("drevix.txt");
    EXPECT_NE(report.find(Crlf(shown + "Size : 0 MB\n") + serial), std::string::npos) << fromDrive << report;
    EXPECT_EQ(ReadWholeFile("id.bin"), identify) << fromDrive;
  }
}

TEST(FileMode, SizesOf4PebibytesAndMorePrintInFull) {
  struct Case {
    uint64_t sectors48;
    const char* size;
  } cases[] = {
      {uint64_t{1} << 43, "Size : 4294967296 MB\n"},
      {(uint64_t{1} << 43) + (uint64_t{1} << 41), "Size : 5368709120 MB\n"},
      {(uint64_t{1} << 48) - 1, "Size : 137438953471 MB\n"},  // the largest 48-bit count
      {(uint64_t{1} << 43) - 2048, "Size : 4294967295 MB\n"},  // just below: as before
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    std::string identify = IdentifyBlock("BIG", "F", c.sectors48);
    std::string smart = SmartBlock({});
    std::string out = FileModeRun(&identify, &smart);
    EXPECT_NE(out.find(c.size), std::string::npos) << c.size << out;
  }
}

}  // namespace
