// Decimal text to a number, and a 128-bit number to decimal text.
// Decimal text to a number, read the way the C library's atoi reads it:
// optional leading white space, an optional sign, then digits up to the first
// other character; no digits gives 0. Unlike atoi, a number beyond the range
// of int saturates at INT_MIN or INT_MAX instead of being undefined.
#pragma once

#include <stddef.h>
#include <string.h>

int TextToInt(const char* text);
// The same over at most `length` characters (text need not end in a zero).
int TextToIntN(const char* text, size_t length);

// Room for the decimal text of any 128-bit number (39 digits) and its zero.
enum { Decimal128Bytes = 40 };
// The 16 bytes at bytes as an unsigned little-endian number, in decimal,
// into Decimal128Bytes of room (the NVMe health log's counters).
void Le128Decimal(const unsigned char* bytes, char* text);

// True for the white space of the C locale (space, tab, line feed, vertical
// tab, form feed, carriage return), named here so that no locale changes
// what a drive's text or a file's line loses at its end.
inline bool IsCWhiteSpace(char c) { return c != '\0' && strchr(" \t\n\v\f\r", c) != NULL; }
