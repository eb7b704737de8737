// The JSON writer: every byte a drive can put in a text comes out as pure
// ASCII that reads back as a valid document, integers are exact at the edges
// of their widths, and commas and indent follow the nesting.
#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "tests/test_support.h"
#include "fuzz/json_check.h"

namespace {

std::string Checked(const std::string& document) {
  size_t at = 0;
  const char* error = JsonCheck(document.data(), document.size(), &at);
  EXPECT_EQ(error, nullptr) << error << " at " << at << " in\n" << document;
  return document;
}

std::string StringDocument(const unsigned char* bytes, size_t length) {
  std::string text;
  JsonWriter json = JsonToString(&text);
  JsonBytes(&json, bytes, length);
  JsonEndDocument(&json);
  return text;
}

}  // namespace

TEST(JsonWriter, EscapesEveryByteAsItsLatin1CodePoint) {
  // Printable ASCII as it is but the quote and the backslash; every other
  // byte as \u00XX, lower-case hex.
  std::string expected = "\"";
  unsigned char all[256];
  for (int byte = 0; byte < 256; byte++) {
    all[byte] = static_cast<unsigned char>(byte);
    char escaped[8];
    JsonEscapeByte(all[byte], escaped);
    std::string want;
    if (byte == '"') {
      want = "\\\"";
    } else if (byte == '\\') {
      want = "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      want = std::string(1, static_cast<char>(byte));
    } else {
      static const char kHex[] = "0123456789abcdef";
      want = std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 15];
    }
    EXPECT_EQ(escaped, want) << "byte " << byte;
    expected += want;
  }
  expected += "\"\n";
  std::string document = Checked(StringDocument(all, sizeof all));
  EXPECT_EQ(document, expected);
  // Pure ASCII up to the document's line end.
  for (char c : document.substr(0, document.size() - 1)) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << (c & 0xFF) << " left unescaped";
}

TEST(JsonWriter, EscapesTheBytesReadersTripOver) {
  struct Case {
    const char* bytes;
    size_t length;
    const char* written;
  } cases[] = {
      {"", 0, "\"\""},
      {"a\0b", 3, "\"a\\u0000b\""},                       // a zero byte inside
      {"\x1f\x7f", 2, "\"\\u001f\\u007f\""},             // last control, DEL
      {"\xc3\xa9", 2, "\"\\u00c3\\u00a9\""},             // UTF-8 bytes, each a character
      {"\xed\xa0\x80", 3, "\"\\u00ed\\u00a0\\u0080\""},  // a surrogate's bytes
      {"\xff\xfe", 2, "\"\\u00ff\\u00fe\""},
      {"\"\\/", 3, "\"\\\"\\\\/\""},                     // '/' needs no escape
      {"WDC WD20EARS-00MVWB0  ", 22, "\"WDC WD20EARS-00MVWB0  \""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Checked(StringDocument(reinterpret_cast<const unsigned char*>(c.bytes), c.length)),
              std::string(c.written) + "\n")
        << c.written;
  }
  // A zero-terminated text ends at its zero.
  std::string text;
  JsonWriter json = JsonToString(&text);
  JsonString(&json, "ab\0cd");
  EXPECT_EQ(text, "\"ab\"");
}

TEST(JsonWriter, WritesIntegersExactlyAtTheEdges) {
  struct Case {
    uint64_t value;
    const char* written;
  } unsignedCases[] = {
      {0, "0"},
      {(1ull << 48) - 1, "281474976710655"},  // largest raw value of an attribute
      {1ull << 53, "9007199254740992"},       // past a double's exact integers
      {(1ull << 53) + 1, "9007199254740993"},
      {UINT64_MAX, "18446744073709551615"},
  };
  for (const Case& c : unsignedCases) {
    std::string text;
    JsonWriter json = JsonToString(&text);
    JsonUnsigned(&json, c.value);
    EXPECT_EQ(text, c.written);
  }
  struct SignedCase {
    int64_t value;
    const char* written;
  } signedCases[] = {{0, "0"}, {-1, "-1"}, {-273, "-273"}, {INT64_MAX, "9223372036854775807"},
                     {INT64_MIN, "-9223372036854775808"}};
  for (const SignedCase& c : signedCases) {
    std::string text;
    JsonWriter json = JsonToString(&text);
    JsonSigned(&json, c.value);
    EXPECT_EQ(text, c.written);
  }
}

TEST(JsonWriter, Writes128BitCountersExactly) {
  struct Case {
    int setBytes;  // bytes 0 .. setBytes-1 are FFh
    int oneAt;     // then this byte is 1 (or -1: none)
    const char* written;
  } cases[] = {
      {0, -1, "0"},
      {0, 0, "1"},
      {6, -1, "281474976710655"},                           // 2^48-1
      {8, -1, "18446744073709551615"},                      // 2^64-1
      {0, 8, "18446744073709551616"},                       // 2^64: no wrap to 0
      {16, -1, "340282366920938463463374607431768211455"},  // 2^128-1
      {0, 15, "1329227995784915872903807060280344576"},     // 2^120
  };
  for (const Case& c : cases) {
    unsigned char counter[16] = {};
    memset(counter, 0xFF, c.setBytes);
    if (c.oneAt >= 0) counter[c.oneAt] = 1;
    std::string text;
    JsonWriter json = JsonToString(&text);
    JsonUnsigned128(&json, counter);
    EXPECT_EQ(text, c.written);
  }
}

TEST(JsonWriter, PutsCommasAndIndentByNesting) {
  std::string text;
  JsonWriter json = JsonToString(&text);
  JsonBeginObject(&json);
  JsonMemberString(&json, "model_name", "DRVX SATA DISK");
  JsonMemberObject(&json, "user_capacity");
  JsonMemberUnsigned(&json, "blocks", 2097152);
  JsonMemberUnsigned(&json, "bytes", 1073741824);
  JsonEndObject(&json);
  JsonMemberObject(&json, "empty");
  JsonEndObject(&json);
  JsonMemberArray(&json, "none");
  JsonEndArray(&json);
  JsonMemberArray(&json, "table");
  for (int id : {1, 5}) {
    JsonBeginObject(&json);
    JsonMemberUnsigned(&json, "id", id);
    JsonMemberBool(&json, "prefailure", id == 1);
    JsonEndObject(&json);
  }
  JsonBeginArray(&json);
  JsonNull(&json);
  JsonBeginArray(&json);
  JsonEndArray(&json);
  JsonSigned(&json, -1);
  JsonEndArray(&json);
  JsonEndArray(&json);
  JsonMemberSigned(&json, "last", 7);
  JsonEndObject(&json);
  JsonEndDocument(&json);
  EXPECT_EQ(Checked(text),
            "{\n"
            "  \"model_name\": \"DRVX SATA DISK\",\n"
            "  \"user_capacity\": {\n"
            "    \"blocks\": 2097152,\n"
            "    \"bytes\": 1073741824\n"
            "  },\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"table\": [\n"
            "    {\n"
            "      \"id\": 1,\n"
            "      \"prefailure\": true\n"
            "    },\n"
            "    {\n"
            "      \"id\": 5,\n"
            "      \"prefailure\": false\n"
            "    },\n"
            "    [\n"
            "      null,\n"
            "      [],\n"
            "      -1\n"
            "    ]\n"
            "  ],\n"
            "  \"last\": 7\n"
            "}\n");
}

TEST(JsonWriter, EscapesMemberNamesToo) {
  std::string text;
  JsonWriter json = JsonToString(&text);
  JsonBeginObject(&json);
  JsonMemberUnsigned128(&json, "a\"\x01\xff", reinterpret_cast<const unsigned char*>("\x02\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"));
  JsonEndObject(&json);
  EXPECT_EQ(Checked(text), "{\n  \"a\\\"\\u0001\\u00ff\": 2\n}");
}

TEST(JsonWriter, WritesTheSameBytesToAStream) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  std::string captured;
  JsonWriter toFile = JsonToFile(file);
  JsonWriter toString = JsonToString(&captured);
  for (JsonWriter* json : {&toFile, &toString}) {
    JsonBeginObject(json);
    JsonMemberArray(json, "drives");
    JsonBeginObject(json);
    JsonMemberString(json, "serial_number", "S\xe4N\n");
    JsonEndObject(json);
    JsonEndArray(json);
    JsonEndObject(json);
    JsonEndDocument(json);
  }
  rewind(file);
  std::string written;
  char buffer[256];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) written.append(buffer, got);
  fclose(file);
  EXPECT_EQ(written, Checked(captured));
  EXPECT_NE(written.find("\"S\\u00e4N\\u000a\""), std::string::npos) << written;
}
