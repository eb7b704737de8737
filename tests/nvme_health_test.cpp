// The NVMe detailed view: data read and written in terabytes, exact for any
// 128-bit count, every verdict rule with its reason lines, and the layout.
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "stages/nvme_health.h"

namespace {

// A 16-byte little-endian counter from its low and high 64 bits.
void PutCounter(std::string& log, size_t at, uint64_t low, uint64_t high = 0) {
  for (int i = 0; i < 8; i++) {
    log[at + i] = static_cast<char>(low >> (8 * i));
    log[at + 8 + i] = static_cast<char>(high >> (8 * i));
  }
}

// A health log of a sound drive, as QEMU's controller answers: 50 C, spare
// 0 % with threshold 0 %, nothing used, no errors.
std::string HealthLog() {
  std::string log(512, '\0');
  log[1] = static_cast<char>(323 & 0xFF);
  log[2] = static_cast<char>(323 >> 8);
  return log;
}

const unsigned char* Bytes(const std::string& block) {
  return reinterpret_cast<const unsigned char*>(block.data());
}

void Collect(const char* line, void* context) {
  *static_cast<std::string*>(context) += line;
}

std::string Details(const std::string& log, HealthVerdict* verdict = nullptr) {
  std::string text;
  HealthVerdict v = FormatNvmeDetails(Bytes(log), Collect, &text);
  if (verdict) *verdict = v;
  return text;
}

}  // namespace

TEST(NvmeHealth, DataUnitsInTerabytesExactly) {
  // A unit is 512,000 bytes; two decimals, rounded half up. Checked against
  // round(units x 512,000 / 10^10) worked out by hand.
  struct Case {
    uint64_t low, high;
    const char* text;
  } cases[] = {
      {0, 0, "0.00 TB"},
      {1, 0, "0.00 TB"},
      {9765, 0, "0.00 TB"},  // 0.00499968 TB
      {9766, 0, "0.01 TB"},  // 0.00500019 TB
      {1953125, 0, "1.00 TB"},
      {123456789, 0, "63.21 TB"},
      {UINT64_MAX, 0, "9444732965739.29 TB"},
      {0, 1, "9444732965739.29 TB"},  // 2^64: past 64 bits, no wrap
      {UINT64_MAX, UINT64_MAX, "174224571863520493293247799005065.32 TB"},
  };
  for (const Case& c : cases) {
    std::string counter(16, '\0');
    PutCounter(counter, 0, c.low, c.high);
    char text[TerabyteTextBytes];
    DataUnitsTerabytes(Bytes(counter), text);
    EXPECT_STREQ(text, c.text) << c.low << " " << c.high;
  }
}

TEST(NvmeHealth, EachVerdictRule) {
  struct Case {
    const char* name;
    void (*change)(std::string& log);
    HealthVerdict verdict;
    const char* lines;  // from "Health:" on
  } cases[] = {
      {"sound drive, spare 0 % with threshold 0 %", [](std::string&) {}, HealthPassed,
       "Health: PASSED\n"},
      {"spare at its threshold", [](std::string& l) { l[3] = 10; l[4] = 10; }, HealthPassed,
       "Health: PASSED\n"},
      {"spare below its threshold", [](std::string& l) { l[3] = 9; l[4] = 10; },
       HealthWarning,
       "Health: WARNING\n"
       "  warning: available spare 9 % below its threshold 10 %\n"},
      {"percentage used 99", [](std::string& l) { l[5] = 99; }, HealthPassed,
       "Health: PASSED\n"},
      {"percentage used 100", [](std::string& l) { l[5] = 100; }, HealthWarning,
       "Health: WARNING\n"
       "  warning: percentage used 100 %: rated endurance reached\n"},
      {"percentage used past 100", [](std::string& l) { l[5] = static_cast<char>(255); },
       HealthWarning,
       "Health: WARNING\n"
       "  warning: percentage used 255 %: rated endurance reached\n"},
      {"media errors in the high 64 bits alone",
       [](std::string& l) { PutCounter(l, 160, 0, 1); }, HealthWarning,
       "Health: WARNING\n"
       "  warning: media and data integrity errors: 18446744073709551616\n"},
      {"error log entries are no media errors",
       [](std::string& l) { PutCounter(l, 176, 7); }, HealthPassed, "Health: PASSED\n"},
      {"QEMU's smart_critical_warning=5", [](std::string& l) { l[0] = 5; }, HealthFailing,
       "Health: FAILING\n"
       "  failing: available spare below its threshold\n"
       "  failing: reliability degraded\n"},
      {"every critical warning bit, and a warning",
       [](std::string& l) { l[0] = static_cast<char>(0xFF); l[5] = 120; }, HealthFailing,
       "Health: FAILING\n"
       "  failing: available spare below its threshold\n"
       "  failing: temperature beyond a temperature threshold\n"
       "  failing: reliability degraded\n"
       "  failing: media placed in read-only mode\n"
       "  failing: volatile memory backup failed\n"
       "  failing: persistent memory region read-only\n"
       "  failing: critical warning bit 6 (not defined)\n"
       "  failing: critical warning bit 7 (not defined)\n"
       "  warning: percentage used 120 %: rated endurance reached\n"},
  };
  for (const Case& c : cases) {
    std::string log = HealthLog();
    c.change(log);
    std::string text = Details(log);
    EXPECT_EQ(text.substr(text.find("Health:")), c.lines) << c.name;
    EXPECT_EQ(NvmeHealthVerdict(Bytes(log)), c.verdict) << c.name;
  }
}

TEST(NvmeHealth, LayoutOfTheLinesAfterTheHealthLines) {
  std::string log = HealthLog();
  PutCounter(log, 32, 1953125);  // read: 1.00 TB
  PutCounter(log, 48, 2000000);  // written: 1.024 TB
  log[0] = 0x04;
  HealthVerdict verdict;
  EXPECT_EQ(Details(log, &verdict),
            "Data read            : 1.00 TB\n"
            "Data written         : 1.02 TB\n"
            "Health: FAILING\n"
            "  failing: reliability degraded\n");
  EXPECT_EQ(verdict, HealthFailing);
}
