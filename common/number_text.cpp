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

void Le128Decimal(const unsigned char* bytes, char* text) {
  // Long division by ten over the number's bytes, most significant first;
  // each round gives the next digit from the right.
  unsigned char number[16];
  for (int i = 0; i < 16; i++) number[i] = bytes[15 - i];
  char digits[Decimal128Bytes];
  int count = 0;
  bool more;
  do {
    unsigned remainder = 0;
    more = false;
    for (unsigned char& byte : number) {
      unsigned current = remainder << 8 | byte;
      byte = static_cast<unsigned char>(current / 10);
      remainder = current % 10;
      more = more || byte != 0;
    }
    digits[count++] = static_cast<char>('0' + remainder);
  } while (more);
  for (int i = 0; i < count; i++) text[i] = digits[count - 1 - i];
  text[count] = '\0';
}
