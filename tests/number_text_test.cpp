// Typed and given drive numbers are read as atoi reads them, and saturate
// where atoi would be undefined.
#include <limits.h>

#include <gtest/gtest.h>

#include "common/number_text.h"

TEST(TextToInt, ReadsTextTheWayAtoiDoes) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"", 0},          {"abc", 0},      {"3", 3},         {"3ny", 3},
      {"  \t\n42", 42}, {"+7", 7},       {"-1", -1},       {"- 1", 0},
      {"+-1", 0},       {"007", 7},      {"1 2", 1},       {"300", 300},
      {"99y", 99},      {"\v\f\r5", 5},  {"x5", 0},        {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextToInt, SaturatesOutOfRange) {
  EXPECT_EQ(TextToInt("2147483648"), INT_MAX);
  EXPECT_EQ(TextToInt("99999999999999999999999999"), INT_MAX);
  EXPECT_EQ(TextToInt("-2147483649"), INT_MIN);
  EXPECT_EQ(TextToInt("-99999999999999999999999999"), INT_MIN);
}

TEST(TextToInt, StopsAtTheGivenLength) {
  EXPECT_EQ(TextToIntN("1234", 2), 12);
  EXPECT_EQ(TextToIntN("  ", 2), 0);
  EXPECT_EQ(TextToIntN("-", 1), 0);
  char unterminated[3] = {'4', '5', '6'};
  EXPECT_EQ(TextToIntN(unterminated, sizeof unterminated), 456);
}
