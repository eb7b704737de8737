// A strict check of a JSON text: exactly one value (RFC 8259) with nothing
// but white space around it, in valid UTF-8. The fuzz targets run it over
// what the tool printed; the tests run it over the writer's documents.
//
// Stricter than the grammar where a reader could trip: no byte order mark,
// UTF-8 without overlong forms, surrogates or code points past U+10FFFF,
// \u escapes of surrogates only as a high-low pair, no member name twice in
// one object (names compared after their escapes are read), and at most
// JsonCheckMaxDepth levels of objects and arrays.
#pragma once

#include <stddef.h>

enum { JsonCheckMaxDepth = 256 };

// NULL when text (length bytes, not zero-terminated) is one valid document;
// otherwise what is wrong, and *at (if given) the offset where it was found.
const char* JsonCheck(const char* text, size_t length, size_t* at = NULL);
