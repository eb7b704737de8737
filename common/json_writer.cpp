#include "common/json_writer.h"

#include <inttypes.h>
#include <string.h>

#include "common/number_text.h"

namespace {

void Put(JsonWriter* json, const char* text, size_t length) {
  if (json->sink) {
    json->sink(text, length, json->sinkContext);
  } else if (json->file) {
    fwrite(text, 1, length, json->file);
  }
}

void Put(JsonWriter* json, const char* text) { Put(json, text, strlen(text)); }

// The comma state of the innermost open level (levels past JsonMaxDepth
// share the last slot).
bool& HasItems(JsonWriter* json) {
  int level = json->depth < JsonMaxDepth ? json->depth : JsonMaxDepth;
  return json->hasItems[level < 0 ? 0 : level];
}

void LineAndIndent(JsonWriter* json) {
  Put(json, "\n");
  for (int i = 0; i < json->depth; i++) Put(json, "  ");
}

// What comes before a value or a member name: nothing right after a name;
// inside an object or array a comma after the level's earlier items, then a
// new line at the level's indent.
void BeforeItem(JsonWriter* json) {
  if (json->afterName) {
    json->afterName = false;
    return;
  }
  if (json->depth == 0) return;
  bool& hasItems = HasItems(json);
  if (hasItems) Put(json, ",");
  hasItems = true;
  LineAndIndent(json);
}

void Open(JsonWriter* json, const char* bracket) {
  BeforeItem(json);
  Put(json, bracket);
  json->depth++;
  HasItems(json) = false;
}

void Close(JsonWriter* json, const char* bracket) {
  bool hadItems = HasItems(json);
  json->depth--;
  if (hadItems) LineAndIndent(json);
  Put(json, bracket);
}

void Quoted(JsonWriter* json, const unsigned char* bytes, size_t length) {
  Put(json, "\"");
  char escaped[8];
  for (size_t i = 0; i < length; i++) {
    JsonEscapeByte(bytes[i], escaped);
    Put(json, escaped);
  }
  Put(json, "\"");
}

// A number, true, false or null, as written.
void Literal(JsonWriter* json, const char* text) {
  BeforeItem(json);
  Put(json, text);
}

}  // namespace

JsonWriter JsonToFile(FILE* file) {
  JsonWriter json = {};
  json.file = file;
  return json;
}

JsonWriter JsonToSink(JsonSink sink, void* context) {
  JsonWriter json = {};
  json.sink = sink;
  json.sinkContext = context;
  return json;
}

void JsonEscapeByte(unsigned char byte, char* text) {
  if (byte == '"' || byte == '\\') {
    text[0] = '\\';
    text[1] = static_cast<char>(byte);
    text[2] = 0;
  } else if (byte >= 0x20 && byte <= 0x7E) {
    text[0] = static_cast<char>(byte);
    text[1] = 0;
  } else {
    snprintf(text, 7, "\\u%04x", byte);
  }
}

void JsonBeginObject(JsonWriter* json) { Open(json, "{"); }
void JsonEndObject(JsonWriter* json) { Close(json, "}"); }
void JsonBeginArray(JsonWriter* json) { Open(json, "["); }
void JsonEndArray(JsonWriter* json) { Close(json, "]"); }

void JsonName(JsonWriter* json, const char* name) {
  BeforeItem(json);
  Quoted(json, reinterpret_cast<const unsigned char*>(name), strlen(name));
  Put(json, ": ");
  json->afterName = true;
}

void JsonString(JsonWriter* json, const char* text) {
  JsonBytes(json, reinterpret_cast<const unsigned char*>(text), strlen(text));
}

void JsonBytes(JsonWriter* json, const unsigned char* bytes, size_t length) {
  BeforeItem(json);
  Quoted(json, bytes, length);
}

void JsonBool(JsonWriter* json, bool value) { Literal(json, value ? "true" : "false"); }
void JsonNull(JsonWriter* json) { Literal(json, "null"); }

void JsonUnsigned(JsonWriter* json, uint64_t value) {
  char digits[24];
  snprintf(digits, sizeof digits, "%" PRIu64, value);
  Literal(json, digits);
}

void JsonSigned(JsonWriter* json, int64_t value) {
  char digits[24];
  snprintf(digits, sizeof digits, "%" PRId64, value);
  Literal(json, digits);
}

void JsonUnsigned128(JsonWriter* json, const unsigned char* littleEndian) {
  char digits[Decimal128Bytes];
  Le128Decimal(littleEndian, digits);
  Literal(json, digits);
}

void JsonMemberString(JsonWriter* json, const char* name, const char* text) {
  JsonName(json, name);
  JsonString(json, text);
}

void JsonMemberBool(JsonWriter* json, const char* name, bool value) {
  JsonName(json, name);
  JsonBool(json, value);
}

void JsonMemberUnsigned(JsonWriter* json, const char* name, uint64_t value) {
  JsonName(json, name);
  JsonUnsigned(json, value);
}

void JsonMemberSigned(JsonWriter* json, const char* name, int64_t value) {
  JsonName(json, name);
  JsonSigned(json, value);
}

void JsonMemberUnsigned128(JsonWriter* json, const char* name,
                           const unsigned char* littleEndian) {
  JsonName(json, name);
  JsonUnsigned128(json, littleEndian);
}

void JsonMemberObject(JsonWriter* json, const char* name) {
  JsonName(json, name);
  JsonBeginObject(json);
}

void JsonMemberArray(JsonWriter* json, const char* name) {
  JsonName(json, name);
  JsonBeginArray(json);
}

void JsonEndDocument(JsonWriter* json) {
  Put(json, "\n");
  if (json->file && !json->sink) fflush(json->file);
}
