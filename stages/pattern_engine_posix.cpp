// The drive database's patterns through the C library's regcomp.
#include <regex.h>
#include <string.h>

#include <new>

#include "stages/pattern_engine.h"

struct PosixPattern {
  regex_t expression;
};

PosixPattern* CompilePosixPattern(const char* pattern) {
  PosixPattern* compiled = new (std::nothrow) PosixPattern;
  if (!compiled) return nullptr;
  if (regcomp(&compiled->expression, pattern, REG_EXTENDED) != 0) {
    delete compiled;
    return nullptr;
  }
  return compiled;
}

// The leftmost match, longest of those that start there: it spans the
// whole text exactly when some match does.
bool MatchesWhole(const PosixPattern* pattern, const char* text) {
  regmatch_t match;
  return regexec(&pattern->expression, text, 1, &match, 0) == 0 && match.rm_so == 0 &&
         static_cast<size_t>(match.rm_eo) == strlen(text);
}

void FreePattern(PosixPattern* pattern) {
  regfree(&pattern->expression);
  delete pattern;
}
