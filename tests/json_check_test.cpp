// The fuzz harness's strict JSON check: it takes exactly one well-formed
// document in valid UTF-8, and names what is wrong with anything else.
#include <string>

#include <gtest/gtest.h>

#include "fuzz/json_check.h"

namespace {

const char* Check(const std::string& text) { return JsonCheck(text.data(), text.size()); }

}  // namespace

TEST(JsonCheck, AcceptsOneDocumentOfAnyKind) {
  const char* documents[] = {
      "0", "-0", "1.5e+10", "-12.25E-3", "18446744073709551615", "340282366920938463463374607431768211455",
      "true", "false", "null", "\"\"", " \t\r\n{}\n", "[]", "[ ]", "{ }",
      "{\"a\": [1, {\"b\": null}], \"c\": \"d\"}",
      "\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u0000 \\u00ff \\uFFFF\"",
      "\"\\ud83d\\ude00\"",                             // an escaped surrogate pair
      "\"\xc2\x80 \xdf\xbf \xe0\xa0\x80 \xef\xbf\xbf \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf\"",  // UTF-8 edges
      "{\"a\": 1, \"b\": {\"a\": 2}}",                 // same name in another object
  };
  for (const char* document : documents) EXPECT_EQ(Check(document), nullptr) << document;
  EXPECT_EQ(Check(std::string(JsonCheckMaxDepth, '[') + std::string(JsonCheckMaxDepth, ']')), nullptr);
}

TEST(JsonCheck, RejectsWhatIsNotExactlyOneValidDocument) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "value expected"},
      {"  ", "value expected"},
      {"{} {}", "more after the document"},
      {"{}x", "more after the document"},
      {std::string("{}\0", 3), "more after the document"},
      {"\xef\xbb\xbf{}", "value expected"},  // byte order mark
      {"{", "member name expected"},
      {"{\"a\":1", "unterminated object"},
      {"{\"a\" 1}", "':' expected"},
      {"{\"a\":1,}", "member name expected"},
      {"{'a':1}", "member name expected"},
      {"{\"a\":1 \"b\":2}", "',' or '}' expected"},
      {"{\"a\":1,\"a\":2}", "member name given twice"},
      {"{\"a\":1,\"\\u0061\":2}", "member name given twice"},
      {"[1,]", "value expected"},
      {"[1 2]", "',' or ']' expected"},
      {"[", "value expected"},
      {"[1", "unterminated array"},
      {"01", "leading zero"},
      {"-", "digit expected"},
      {"1.", "digit expected"},
      {".5", "value expected"},
      {"1e", "digit expected"},
      {"+1", "value expected"},
      {"NaN", "value expected"},
      {"tru", "unknown literal"},
      {"nul", "unknown literal"},
      {"\"abc", "unterminated string"},
      {"\"a\nb\"", "control character in string"},
      {std::string("\"a\0b\"", 5), "control character in string"},
      {"\"\\x41\"", "bad escape"},
      {"\"\\u12\"", "bad \\u escape"},
      {"\"\\ud800\"", "lone high surrogate escape"},
      {"\"\\ud800\\u0041\"", "lone high surrogate escape"},
      {"\"\\udc00\"", "lone low surrogate escape"},
      {"\"\x80\"", "invalid UTF-8"},               // continuation byte alone
      {"\"\xc0\xaf\"", "invalid UTF-8"},           // overlong '/'
      {"\"\xe0\x80\xaf\"", "invalid UTF-8"},       // overlong, three bytes
      {"\"\xed\xa0\x80\"", "invalid UTF-8"},       // surrogate D800h
      {"\"\xf4\x90\x80\x80\"", "invalid UTF-8"},   // past U+10FFFF
      {"\"\xc3\"", "invalid UTF-8"},               // cut short
      {"\"\xff\"", "invalid UTF-8"},
      {std::string(JsonCheckMaxDepth + 1, '[') + std::string(JsonCheckMaxDepth + 1, ']'), "nested too deep"},
  };
  for (const Case& c : cases) {
    const char* error = Check(c.text);
    EXPECT_STREQ(error, c.error) << c.text;
  }
}

TEST(JsonCheck, SaysWhereTheFaultIs) {
  size_t at = 0;
  std::string text = "{\"model\": \"ok\", \"serial\": \"\xc0\xaf\"}";
  EXPECT_STREQ(JsonCheck(text.data(), text.size(), &at), "invalid UTF-8");
  EXPECT_EQ(at, text.find('\xc0'));
  text = "{\"a\": 1, \"a\": 2}";
  EXPECT_STREQ(JsonCheck(text.data(), text.size(), &at), "member name given twice");
  EXPECT_EQ(at, 9u);
}
