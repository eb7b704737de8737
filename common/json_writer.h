// A JSON document written piece by piece: objects, arrays, member names and
// values, laid out with two spaces of indent per level and a line end after
// the last value. The writer keeps the commas and the indent; the caller
// keeps the order (a member name before each value inside an object, every
// object and array closed).
//
// Text is written as pure ASCII, so the document is valid JSON and valid
// UTF-8 whatever bytes a drive put in its texts:
//   - 20h-7Eh as they are, except '"' as \" and '\' as \\;
//   - every other byte (00h-1Fh, 7Fh, 80h-FFh) as \u00XX with two lower-case
//     hex digits: a byte is read as the character of that number (80h-FFh as
//     U+0080-U+00FF, the Latin-1 reading), never as part of a UTF-8 sequence.
// Integers are written in decimal in full (64 bits, and 128 bits for the NVMe
// counters), never through floating point.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Deepest nesting of objects and arrays the writer tracks commas for.
enum { JsonMaxDepth = 32 };

// Receives the document's text piece by piece, for a writer that keeps it
// somewhere else than a stream (a test's string, say).
typedef void (*JsonSink)(const char* text, size_t length, void* context);

struct JsonWriter {
  FILE* file;            // the document goes here...
  JsonSink sink;         // ...or, when set, to the sink instead
  void* sinkContext;
  int depth;             // objects and arrays open
  bool hasItems[JsonMaxDepth + 1];  // a value is already in this level
  bool afterName;        // a member name was written, its value comes next
};

// A writer to a stream (stdout for the program).
JsonWriter JsonToFile(FILE* file);
// A writer that hands the document to sink, with context.
JsonWriter JsonToSink(JsonSink sink, void* context);

void JsonBeginObject(JsonWriter* json);
void JsonEndObject(JsonWriter* json);
void JsonBeginArray(JsonWriter* json);
void JsonEndArray(JsonWriter* json);
// The name of the next member of the open object; its value follows.
void JsonName(JsonWriter* json, const char* name);

// A zero-terminated text, escaped as above.
void JsonString(JsonWriter* json, const char* text);
// length bytes, any values (a zero byte too), escaped as above.
void JsonBytes(JsonWriter* json, const unsigned char* bytes, size_t length);
void JsonBool(JsonWriter* json, bool value);
void JsonNull(JsonWriter* json);
void JsonUnsigned(JsonWriter* json, uint64_t value);
void JsonSigned(JsonWriter* json, int64_t value);
// The 16 bytes at littleEndian as one unsigned number (0 to 2^128-1).
void JsonUnsigned128(JsonWriter* json, const unsigned char* littleEndian);

// A member: its name and its value in one call.
void JsonMemberString(JsonWriter* json, const char* name, const char* text);
void JsonMemberBool(JsonWriter* json, const char* name, bool value);
void JsonMemberUnsigned(JsonWriter* json, const char* name, uint64_t value);
void JsonMemberSigned(JsonWriter* json, const char* name, int64_t value);
void JsonMemberUnsigned128(JsonWriter* json, const char* name,
                           const unsigned char* littleEndian);
// The name of a member whose value is an object or array, and its opening.
void JsonMemberObject(JsonWriter* json, const char* name);
void JsonMemberArray(JsonWriter* json, const char* name);

// Ends the document: the line end after the outermost value.
void JsonEndDocument(JsonWriter* json);

// The escaped form of one byte, as JsonBytes writes it inside the quotes
// (at most 6 characters and the zero).
void JsonEscapeByte(unsigned char byte, char* text);
