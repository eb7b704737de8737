// The detailed view of SMART data: attribute names, thresholds paired by id,
// decoded raw values, the last self-test, every verdict rule, the exact
// layout, and the verdict of every real drive.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stages/ata_health.h"
#include "stages/drive_database.h"
#include "tests/test_support.h"

namespace {

// One attribute slot of a SMART READ DATA block.
struct Slot {
  int id;
  unsigned flags;
  int value, worst;
  uint64_t raw;
};

void PutEntry(std::string& block, int slot, int id) {
  block[2 + 12 * slot] = static_cast<char>(id);
}

// A data block with these slots from slot 0, the self-test status byte,
// and the checksum byte making the sum 0.
std::string SmartBlock(const std::vector<Slot>& slots, unsigned char selfTest = 0) {
  std::string block(512, '\0');
  block[0] = 0x10;  // revision
  int slot = 0;
  for (const Slot& s : slots) {
    size_t at = 2 + 12 * slot++;
    block[at] = static_cast<char>(s.id);
    block[at + 1] = static_cast<char>(s.flags);
    block[at + 2] = static_cast<char>(s.flags >> 8);
    block[at + 3] = static_cast<char>(s.value);
    block[at + 4] = static_cast<char>(s.worst);
    for (int i = 0; i < 6; i++) block[at + 5 + i] = static_cast<char>(s.raw >> (8 * i));
  }
  block[363] = static_cast<char>(selfTest);
  unsigned sum = 0;
  for (int i = 0; i < 511; i++) sum += static_cast<unsigned char>(block[i]);
  block[511] = static_cast<char>(-sum);
  return block;
}

// A thresholds block with these (id, threshold) entries from slot 0.
std::string ThresholdBlock(const std::vector<std::pair<int, int>>& entries) {
  std::string block(512, '\0');
  int slot = 0;
  for (const auto& e : entries) {
    PutEntry(block, slot, e.first);
    block[2 + 12 * slot++ + 1] = static_cast<char>(e.second);
  }
  return block;
}

const unsigned char* Bytes(const std::string& block) {
  return reinterpret_cast<const unsigned char*>(block.data());
}

void Collect(const char* line, void* context) {
  *static_cast<std::string*>(context) += line;
}

// The detailed view as one text, and its verdict.
std::string Details(const std::string& smart, const std::string* thresholds,
                    AtaReturnStatus status, HealthVerdict* verdict = nullptr) {
  std::string text;
  HealthVerdict v = FormatAtaDetails(Bytes(smart), thresholds ? Bytes(*thresholds) : nullptr,
                                     status, Collect, &text);
  if (verdict) *verdict = v;
  return text;
}

// The verdict lines alone: from "Health:" on.
std::string VerdictLines(const std::string& smart, const std::string* thresholds,
                         AtaReturnStatus status) {
  std::string text = Details(smart, thresholds, status);
  return text.substr(text.find("Health:"));
}

const unsigned kPreFail = 0x0003;  // pre-failure, updated online
const unsigned kOldAge = 0x0032;   // updated online, event count, self-preserving

}  // namespace

TEST(AtaAttributeName, CommonIdsBySmartctlsNamesUnknownIdsGeneric) {
  struct Case {
    int id;
    const char* name;
  } cases[] = {
      {1, "Raw_Read_Error_Rate"},     {5, "Reallocated_Sector_Ct"},
      {9, "Power_On_Hours"},          {12, "Power_Cycle_Count"},
      {190, "Airflow_Temperature_Cel"}, {194, "Temperature_Celsius"},
      {197, "Current_Pending_Sector"}, {198, "Offline_Uncorrectable"},
      {199, "UDMA_CRC_Error_Count"},  {209, "Offline_Seek_Performnce"},
      {6, "Read_Channel_Margin"},     {14, "Unknown_Attribute"},
      {255, "Unknown_Attribute"},
  };
  for (const Case& c : cases) EXPECT_STREQ(AtaAttributeName(c.id), c.name) << c.id;
  // Every name fits its column.
  for (int id = 1; id < 256; id++)
    EXPECT_LE(strlen(AtaAttributeName(id)), static_cast<size_t>(AtaNameWidth)) << id;
}

TEST(AtaAttribute, ThresholdsPairedByIdNotBySlot) {
  // Slot 1 unused in the data block; the thresholds come in another order,
  // one id has none, and one entry is for an id the data block lacks.
  std::string smart = SmartBlock({{1, kPreFail, 200, 199, 5},
                                  {0, 0, 0, 0, 0},
                                  {5, kPreFail, 100, 100, 0},
                                  {9, kOldAge, 91, 91, 6684},
                                  {194, kOldAge, 106, 90, 44}});
  std::string thresholds = ThresholdBlock({{194, 0}, {7, 30}, {5, 36}, {1, 51}});
  AtaAttribute rows[AtaAttributeSlots];
  ASSERT_EQ(AtaAttributes(Bytes(smart), Bytes(thresholds), rows), 4);
  struct Expected {
    int id, value, worst, threshold;
    bool preFailure;
    uint64_t raw;
  } expected[] = {{1, 200, 199, 51, true, 5},
                  {5, 100, 100, 36, true, 0},
                  {9, 91, 91, NoThreshold, false, 6684},
                  {194, 106, 90, 0, false, 44}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(rows[i].id, expected[i].id);
    EXPECT_EQ(rows[i].value, expected[i].value);
    EXPECT_EQ(rows[i].worst, expected[i].worst);
    EXPECT_EQ(rows[i].threshold, expected[i].threshold) << rows[i].id;
    EXPECT_EQ((rows[i].flags & 1) != 0, expected[i].preFailure);
    EXPECT_EQ(rows[i].raw, expected[i].raw);
  }
  // Without a thresholds block no threshold is known.
  ASSERT_EQ(AtaAttributes(Bytes(smart), nullptr, rows), 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(rows[i].threshold, NoThreshold);
}

// The thirtieth slot is a slot like the others, in both blocks.
TEST(AtaAttribute, ThresholdInTheThirtiethSlot) {
  std::string smart(512, '\0');
  PutEntry(smart, 29, 199);
  smart[2 + 12 * 29 + 3] = 100;
  std::string thresholds(512, '\0');
  PutEntry(thresholds, 29, 199);
  thresholds[2 + 12 * 29 + 1] = 5;
  AtaAttribute rows[AtaAttributeSlots];
  ASSERT_EQ(AtaAttributes(Bytes(smart), Bytes(thresholds), rows), 1);
  EXPECT_EQ(rows[0].id, 199);
  EXPECT_EQ(rows[0].value, 100);
  EXPECT_EQ(rows[0].threshold, 5);
}

TEST(AtaSelfTest, ResultOfByte363) {
  struct Case {
    unsigned char status;
    const char* text;
    bool failed;
  } cases[] = {
      {0x00, "completed without error", false},
      {0x19, "aborted by the host", false},
      {0x20, "interrupted by a reset", false},
      {0x30, "failed: fatal error", true},
      {0x40, "failed: unknown test element", true},
      {0x50, "failed: electrical element", true},
      {0x60, "failed: servo/seek element", true},
      {0x76, "failed: read element", true},
      {0x80, "failed: handling damage", true},
      {0x90, "status 9, not defined", false},
      {0xF3, "in progress, 30 % left", false},
  };
  for (const Case& c : cases) {
    std::string smart = SmartBlock({}, c.status);
    char text[AtaDecodedBytes];
    AtaSelfTestText(Bytes(smart), text);
    EXPECT_STREQ(text, c.text) << int(c.status);
    EXPECT_EQ(AtaSelfTestFailed(Bytes(smart)), c.failed) << int(c.status);
  }
}

TEST(AtaReturnStatus, FromOutputRegisters) {
  EXPECT_EQ(ReturnStatusFromRegisters(0x4F, 0xC2), ReturnStatusPassed);
  EXPECT_EQ(ReturnStatusFromRegisters(0xF4, 0x2C), ReturnStatusExceeded);
  EXPECT_EQ(ReturnStatusFromRegisters(0x00, 0x00), ReturnStatusUnknownAnswer);
  EXPECT_EQ(ReturnStatusFromRegisters(0xC2, 0x4F), ReturnStatusUnknownAnswer);
}

// Each rule alone, on a drive that is otherwise healthy.
TEST(AtaHealth, EachVerdictRule) {
  struct Case {
    const char* name;
    std::vector<Slot> slots;
    unsigned char selfTest;
    AtaReturnStatus status;
    HealthVerdict verdict;
    const char* lines;  // from "Health:" on
  } cases[] = {
      {"healthy",
       {{1, kPreFail, 100, 100, 0}, {5, kPreFail, 100, 100, 0}, {190, kOldAge, 69, 69, 0}},
       0x00, ReturnStatusPassed, HealthPassed,
       "Health: PASSED\n"},
      {"drive reports a threshold exceeded",
       {{1, kPreFail, 100, 100, 0}}, 0x00, ReturnStatusExceeded, HealthFailing,
       "Health: FAILING\n"
       "  failing: the drive reports a threshold exceeded\n"},
      {"pre-failure attribute at its threshold",
       {{1, kPreFail, 51, 51, 0}}, 0x00, ReturnStatusPassed, HealthFailing,
       "Health: FAILING\n"
       "  failing: 1 Raw_Read_Error_Rate fails now (value 51, threshold 51)\n"},
      {"old-age attribute below its threshold",
       {{190, kOldAge, 40, 40, 0}}, 0x00, ReturnStatusPassed, HealthWarning,
       "Health: WARNING\n"
       "  warning: 190 Airflow_Temperature_Cel fails now (value 40, threshold 50)\n"},
      {"pre-failure attribute failed in the past",
       {{1, kPreFail, 100, 50, 0}}, 0x00, ReturnStatusPassed, HealthWarning,
       "Health: WARNING\n"
       "  warning: 1 Raw_Read_Error_Rate failed in the past (worst 50, threshold 51)\n"},
      {"threshold 0 never fails",
       {{9, kPreFail, 0, 0, 6684}}, 0x00, ReturnStatusPassed, HealthPassed,
       "Health: PASSED\n"},
      {"reallocated sectors",
       {{5, kPreFail, 100, 100, 0x00050001}}, 0x00, ReturnStatusPassed, HealthWarning,
       "Health: WARNING\n"
       "  warning: reallocated sectors: 1 (id 5)\n"},
      {"reallocated: other counts above the low 16 bits only",
       {{5, kPreFail, 100, 100, 0x00050000}}, 0x00, ReturnStatusPassed, HealthPassed,
       "Health: PASSED\n"},
      {"pending sectors",
       {{197, kOldAge, 100, 100, 0x10000}}, 0x00, ReturnStatusPassed, HealthWarning,
       "Health: WARNING\n"
       "  warning: pending sectors: 65536 (id 197)\n"},
      {"offline uncorrectable sectors",
       {{198, kOldAge, 100, 100, 2}}, 0x00, ReturnStatusPassed, HealthWarning,
       "Health: WARNING\n"
       "  warning: offline uncorrectable sectors: 2 (id 198)\n"},
      {"last self-test failed",
       {{1, kPreFail, 100, 100, 0}}, 0x50, ReturnStatusPassed, HealthWarning,
       "Health: WARNING\n"
       "  warning: last self-test failed: electrical element\n"},
      {"last self-test aborted is no failure",
       {{1, kPreFail, 100, 100, 0}}, 0x10, ReturnStatusPassed, HealthPassed,
       "Health: PASSED\n"},
      {"no registers back",
       {{1, kPreFail, 100, 100, 0}}, 0x00, ReturnStatusNoRegisters, HealthPassed,
       "Health: PASSED\n"
       "  unknown: the drive's own verdict (the transport gives no registers back)\n"},
      {"an answer that is neither",
       {{1, kPreFail, 100, 100, 0}}, 0x00, ReturnStatusUnknownAnswer, HealthPassed,
       "Health: PASSED\n"
       "  unknown: the drive's own verdict (an answer that is none of the two)\n"},
      {"not read",
       {{1, kPreFail, 100, 100, 0}}, 0x00, ReturnStatusNotRead, HealthPassed,
       "Health: PASSED\n"
       "  unknown: the drive's own verdict (not read)\n"},
      {"every kind at once: failing first, then warnings, then unknown",
       {{197, kOldAge, 100, 100, 3}, {1, kPreFail, 10, 10, 0}}, 0x70,
       ReturnStatusNoRegisters, HealthFailing,
       "Health: FAILING\n"
       "  failing: 1 Raw_Read_Error_Rate fails now (value 10, threshold 51)\n"
       "  warning: pending sectors: 3 (id 197)\n"
       "  warning: last self-test failed: read element\n"
       "  unknown: the drive's own verdict (the transport gives no registers back)\n"},
  };
  std::string thresholds = ThresholdBlock({{1, 51}, {5, 36}, {9, 0}, {190, 50}, {197, 0}, {198, 0}});
  for (const Case& c : cases) {
    std::string smart = SmartBlock(c.slots, c.selfTest);
    EXPECT_EQ(VerdictLines(smart, &thresholds, c.status), c.lines) << c.name;
    EXPECT_EQ(AtaHealthVerdict(Bytes(smart), Bytes(thresholds), c.status), c.verdict)
        << c.name;
  }
}

TEST(AtaHealth, WithoutThresholdsTheThresholdRulesAreUnknown) {
  // At its threshold with thresholds known; without them nothing is
  // claimed about it, and the view says the check was not made.
  std::string smart = SmartBlock({{1, kPreFail, 10, 10, 0}});
  EXPECT_EQ(AtaHealthVerdict(Bytes(smart), nullptr, ReturnStatusPassed), HealthPassed);
  std::string text = Details(smart, nullptr, ReturnStatusNotRead);
  EXPECT_NE(text.find("  1 Raw_Read_Error_Rate     pre-fail   10    10   -"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.find("Health:")),
            "Health: PASSED\n"
            "  unknown: the attributes against their thresholds (none read)\n"
            "  unknown: the drive's own verdict (not read)\n");
}

TEST(AtaHealth, LayoutOfTheDetailedView) {
  std::string smart = SmartBlock({{1, 0x000F, 100, 100, 0},
                                  {5, 0x0033, 100, 100, 3},
                                  {9, 0x0032, 99, 99, 0x1F77},
                                  {12, 0x0032, 100, 100, 44},
                                  {0, 0, 0, 0, 0},
                                  {190, 0x0022, 69, 69, 0x1F1F001F},
                                  {193, 0x0032, 75, 75, 377744},
                                  {196, 0x0032, 1, 1, 0xFFFFFFFFFFFFull},
                                  {231, 0x0000, 7, 7, 93}},
                                 0x00);
  std::string thresholds = ThresholdBlock({{1, 6}, {5, 36}, {9, 0}, {12, 20}, {190, 50}, {193, 0}});
  HealthVerdict verdict;
  std::string text = Details(smart, &thresholds, ReturnStatusPassed, &verdict);
  EXPECT_EQ(verdict, HealthWarning);
  EXPECT_EQ(text,
            " ID Attribute               Type      Val Worst Thr Raw value\n"
            "  1 Raw_Read_Error_Rate     pre-fail  100   100   6 0\n"
            "  5 Reallocated_Sector_Ct   pre-fail  100   100  36 3\n"
            "  9 Power_On_Hours          old-age    99    99   0 8055\n"
            " 12 Power_Cycle_Count       old-age   100   100  20 44\n"
            "190 Airflow_Temperature_Cel old-age    69    69  50 31 (Min/Max 31/31)\n"
            "193 Load_Cycle_Count        old-age    75    75   0 377744\n"
            "196 Reallocated_Event_Count old-age     1     1   - 65535 (65535 65535)\n"
            "231 Temperature_Celsius     old-age     7     7   - 93\n"
            "Temperature          : 31 C (lowest 31, highest 31)\n"
            "Power on hours       : 8055\n"
            "Power cycles         : 44\n"
            "Last self-test       : completed without error\n"
            "Health: WARNING\n"
            "  warning: reallocated sectors: 3 (id 5)\n");
  // Every line fits in 80 columns.
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
}

TEST(AtaHealth, SummaryLinesWithoutTheirAttributes) {
  // Temperature falls back to 190 when 194 is missing; missing ones show "-".
  std::string text = Details(SmartBlock({{1, kPreFail, 100, 100, 0}}, 0xF9), nullptr,
                             ReturnStatusPassed);
  EXPECT_NE(text.find("Temperature          : -\n"
                      "Power on hours       : -\n"
                      "Power cycles         : -\n"
                      "Last self-test       : in progress, 90 % left\n"),
            std::string::npos)
      << text;
  text = Details(SmartBlock({{190, kOldAge, 60, 60, 40}, {194, kOldAge, 100, 100, 0x0032000A0021ull}}),
                 nullptr, ReturnStatusPassed);
  EXPECT_NE(text.find("Temperature          : 33 C (lowest 10, highest 50)\n"), std::string::npos)
      << text;
}

TEST(AtaHealth, VerdictOfEveryRealDriveWithoutThresholds) {
  struct Expected {
    const char* drive;
    HealthVerdict verdict;
  } expected[] = {
      {"Biwintech_SSD_SX500", HealthPassed},
      {"GIGABYTE_GP-GSTFS31100TNTD", HealthPassed},
      {"Hitachi_HDS721010CLA632", HealthWarning},  // 43 reallocated, 1 pending, read test failed
      {"IBM_IC25N020ATCS04-0", HealthWarning},     // 22 reallocated
      {"KINGSTON_SA400S37240G_SBFK71B1", HealthPassed},
      {"KINGSTON_SA400S37480G_SBFKQ13", HealthPassed},
      {"Maxtor_6Y120P0", HealthWarning},           // all three counts, read test failed
      {"Patriot_Burst_240GB", HealthPassed},
      {"SAMSUNG_HS122JC", HealthWarning},          // pending and offline counts
      {"SAMSUNG_MMCRE28G5MXP-0VBH1", HealthPassed},
      {"SiliconPower_SSD_SBFM61.3", HealthPassed},
      {"TOSHIBA_THNSNH128GBST", HealthPassed},
      {"WDC_WD20EARS-00MVWB0", HealthWarning},
  };
  std::vector<std::string> names = RealDriveNames();
  ASSERT_EQ(names.size(), sizeof expected / sizeof expected[0]);
  for (const Expected& e : expected) {
    std::string smart = RealDriveBlock(e.drive, "smart.bin");
    ASSERT_EQ(smart.size(), 512u) << e.drive;
    EXPECT_EQ(AtaHealthVerdict(Bytes(smart), nullptr, ReturnStatusNotRead), e.verdict) << e.drive;
  }
}

TEST(AtaHealth, FailingWdDiskWarnsForItsSectorCounts) {
  std::string smart = RealDriveBlock("WDC_WD20EARS-00MVWB0", "smart.bin");
  HealthVerdict verdict;
  std::string text = Details(smart, nullptr, ReturnStatusNotRead, &verdict);
  EXPECT_EQ(verdict, HealthWarning);
  EXPECT_NE(text.find("  5 Reallocated_Sector_Ct   pre-fail  118   118   - 655\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("194 Temperature_Celsius     old-age   106   106   - 44\n"),
            std::string::npos) << text;
  EXPECT_EQ(text.substr(text.find("Temperature          :")),
            "Temperature          : 44 C\n"
            "Power on hours       : 6684\n"
            "Power cycles         : 22\n"
            "Last self-test       : aborted by the host\n"
            "Health: WARNING\n"
            "  warning: reallocated sectors: 655 (id 5)\n"
            "  warning: pending sectors: 65529 (id 197)\n"
            "  warning: offline uncorrectable sectors: 46 (id 198)\n"
            "  unknown: the attributes against their thresholds (none read)\n"
            "  unknown: the drive's own verdict (not read)\n");
}

// The temperature: the first of 194, 190, 9 and 220 in a temperature format
// that reads as 1 to 127 degrees (smartctl's order).
TEST(AtaHealth, TemperatureFromTheFirstIdThatHoldsOne) {
  AtaDriveSettings drive;
  SettingsForDrive(nullptr, "", "", "", MediumUnknown, &drive);
  ASSERT_TRUE(ApplyAttributePresets("-v 9,temp -v 220,temp", MediumUnknown, &drive.attributes));
  struct Case {
    std::vector<Slot> slots;
    int id;  // 0: none
  } cases[] = {
      {{{194, kOldAge, 100, 100, 30}, {190, kOldAge, 100, 100, 31}, {9, kOldAge, 100, 100, 32}}, 194},
      {{{194, kOldAge, 100, 100, 0}, {190, kOldAge, 100, 100, 31}, {9, kOldAge, 100, 100, 32}}, 190},
      {{{194, kOldAge, 100, 100, 0x88}, {190, kOldAge, 100, 100, 0}, {9, kOldAge, 100, 100, 32}}, 9},
      {{{220, kOldAge, 100, 100, 33}, {9, kOldAge, 100, 100, 0}}, 220},
      {{{231, kOldAge, 100, 100, 33}}, 0},
  };
  for (const Case& c : cases) {
    const std::string smart = SmartBlock(c.slots);
    AtaAttribute rows[AtaAttributeSlots];
    const int count = AtaAttributes(Bytes(smart), nullptr, rows);
    const AtaAttribute* found = AtaSummaryOf(rows, count, &drive).temperature;
    EXPECT_EQ(found ? found->id : 0, c.id);
  }
}
