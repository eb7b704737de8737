#include "fuzz/json_check.h"

#include <stdint.h>

#include <set>
#include <string>

namespace {

struct Reader {
  const unsigned char* text;
  size_t length;
  size_t at;
  const char* error;
};

bool Fail(Reader* r, const char* error) {
  if (!r->error) r->error = error;
  return false;
}

bool AtEnd(const Reader* r) { return r->at >= r->length; }
unsigned char Peek(const Reader* r) { return AtEnd(r) ? 0 : r->text[r->at]; }

void SkipSpace(Reader* r) {
  while (!AtEnd(r)) {
    unsigned char c = r->text[r->at];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    r->at++;
  }
}

bool Expect(Reader* r, const char* word) {
  for (; *word; word++, r->at++) {
    if (Peek(r) != static_cast<unsigned char>(*word)) return Fail(r, "unknown literal");
  }
  return true;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool Digits(Reader* r) {
  if (!IsDigit(Peek(r))) return Fail(r, "digit expected");
  while (IsDigit(Peek(r))) r->at++;
  return true;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool Number(Reader* r) {
  if (Peek(r) == '-') r->at++;
  if (Peek(r) == '0') {
    r->at++;
    if (IsDigit(Peek(r))) return Fail(r, "leading zero");
  } else if (!Digits(r)) {
    return false;
  }
  if (Peek(r) == '.') {
    r->at++;
    if (!Digits(r)) return false;
  }
  if (Peek(r) == 'e' || Peek(r) == 'E') {
    r->at++;
    if (Peek(r) == '+' || Peek(r) == '-') r->at++;
    if (!Digits(r)) return false;
  }
  return true;
}

int HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits after "\u".
bool Hex4(Reader* r, uint32_t* unit) {
  *unit = 0;
  for (int i = 0; i < 4; i++, r->at++) {
    int digit = HexValue(Peek(r));
    if (digit < 0) return Fail(r, "bad \\u escape");
    *unit = *unit << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

void AppendUtf8(std::string* out, uint32_t code) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | code >> 6);
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | code >> 12);
    *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | code >> 18);
    *out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// After the backslash: one escape, its character appended to out.
bool Escape(Reader* r, std::string* out) {
  static const char kShort[] = "\"\\/bfnrt";
  static const char kMeans[] = "\"\\/\b\f\n\r\t";
  unsigned char c = Peek(r);
  for (int i = 0; kShort[i]; i++) {
    if (c == static_cast<unsigned char>(kShort[i])) {
      r->at++;
      *out += kMeans[i];
      return true;
    }
  }
  if (c != 'u') return Fail(r, "bad escape");
  r->at++;
  uint32_t unit;
  if (!Hex4(r, &unit)) return false;
  if (IsLowSurrogate(unit)) return Fail(r, "lone low surrogate escape");
  if (IsHighSurrogate(unit)) {
    uint32_t low;
    if (Peek(r) != '\\' || (r->at++, Peek(r) != 'u')) return Fail(r, "lone high surrogate escape");
    r->at++;
    if (!Hex4(r, &low)) return false;
    if (!IsLowSurrogate(low)) return Fail(r, "lone high surrogate escape");
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  AppendUtf8(out, unit);
  return true;
}

// One UTF-8 sequence of two to four bytes starting at a lead byte from C2h
// up, copied to out: continuation bytes 80h-BFh, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool Utf8Sequence(Reader* r, std::string* out) {
  unsigned char lead = Peek(r);
  int more;
  uint32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, code = lead & 0x07;
  } else {
    return Fail(r, "invalid UTF-8");
  }
  size_t start = r->at++;
  for (int i = 0; i < more; i++, r->at++) {
    unsigned char c = Peek(r);
    if ((c & 0xC0) != 0x80) return Fail(r, "invalid UTF-8");
    code = code << 6 | (c & 0x3F);
  }
  static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
  if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    r->at = start;
    return Fail(r, "invalid UTF-8");
  }
  out->append(reinterpret_cast<const char*>(r->text) + start, r->at - start);
  return true;
}

// A string from its opening quote; its characters (escapes read) to out.
bool String(Reader* r, std::string* out) {
  r->at++;
  for (;;) {
    if (AtEnd(r)) return Fail(r, "unterminated string");
    unsigned char c = Peek(r);
    if (c == '"') {
      r->at++;
      return true;
    }
    if (c < 0x20) return Fail(r, "control character in string");
    if (c == '\\') {
      r->at++;
      if (!Escape(r, out)) return false;
    } else if (c >= 0x80) {
      if (!Utf8Sequence(r, out)) return false;
    } else {
      *out += static_cast<char>(c);
      r->at++;
    }
  }
}

bool Value(Reader* r, int depth);

bool Object(Reader* r, int depth) {
  r->at++;
  std::set<std::string> names;
  SkipSpace(r);
  if (Peek(r) == '}') {
    r->at++;
    return true;
  }
  for (;;) {
    SkipSpace(r);
    if (Peek(r) != '"' || AtEnd(r)) return Fail(r, "member name expected");
    size_t nameAt = r->at;
    std::string name;
    if (!String(r, &name)) return false;
    if (!names.insert(name).second) {
      r->at = nameAt;
      return Fail(r, "member name given twice");
    }
    SkipSpace(r);
    if (Peek(r) != ':' || AtEnd(r)) return Fail(r, "':' expected");
    r->at++;
    if (!Value(r, depth)) return false;
    SkipSpace(r);
    if (AtEnd(r)) return Fail(r, "unterminated object");
    if (Peek(r) == '}') {
      r->at++;
      return true;
    }
    if (Peek(r) != ',') return Fail(r, "',' or '}' expected");
    r->at++;
  }
}

bool Array(Reader* r, int depth) {
  r->at++;
  SkipSpace(r);
  if (Peek(r) == ']' && !AtEnd(r)) {
    r->at++;
    return true;
  }
  for (;;) {
    if (!Value(r, depth)) return false;
    SkipSpace(r);
    if (AtEnd(r)) return Fail(r, "unterminated array");
    if (Peek(r) == ']') {
      r->at++;
      return true;
    }
    if (Peek(r) != ',') return Fail(r, "',' or ']' expected");
    r->at++;
  }
}

// One value, white space before it skipped; depth is the number of objects
// and arrays around it.
bool Value(Reader* r, int depth) {
  SkipSpace(r);
  if (AtEnd(r)) return Fail(r, "value expected");
  unsigned char c = Peek(r);
  if (c == '{' || c == '[') {
    if (depth >= JsonCheckMaxDepth) return Fail(r, "nested too deep");
    return c == '{' ? Object(r, depth + 1) : Array(r, depth + 1);
  }
  if (c == '"') {
    std::string ignored;
    return String(r, &ignored);
  }
  if (c == '-' || IsDigit(c)) return Number(r);
  if (c == 't') return Expect(r, "true");
  if (c == 'f') return Expect(r, "false");
  if (c == 'n') return Expect(r, "null");
  return Fail(r, "value expected");
}

}  // namespace

const char* JsonCheck(const char* text, size_t length, size_t* at) {
  Reader r = {reinterpret_cast<const unsigned char*>(text), length, 0, NULL};
  if (Value(&r, 0)) {
    SkipSpace(&r);
    if (!AtEnd(&r)) Fail(&r, "more after the document");
  }
  if (at) *at = r.at;
  return r.error;
}
