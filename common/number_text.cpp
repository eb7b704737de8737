#include "common/number_text.h"

#include <limits.h>
#include <string.h>

static bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

int TextToIntN(const char* text, size_t length) {
  size_t i = 0;
  while (i < length && IsSpace(text[i])) i++;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate as a negative number: its range holds INT_MIN.
  long long value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) {
    value = value * 10 - (text[i] - '0');
    if (value < INT_MIN) return negative ? INT_MIN : INT_MAX;
  }
  if (negative) return static_cast<int>(value);
  return value < -INT_MAX ? INT_MAX : static_cast<int>(-value);
}

int TextToInt(const char* text) { return TextToIntN(text, strlen(text)); }
