// The drive database's patterns through the C library's regcomp.
#include <regex.h>
#include <string.h>

#include <new>

#include "stages/pattern_engine.h"

struct PosixPattern {
  regex_t expression;
};

namespace {

// A back-reference ("\1" to "\9") outside a bracket expression: POSIX
// extended syntax has none, std::regex's breadth-first matcher refuses them,
// and the C library's matcher can take time and stack without bound on
// them, so such a pattern is taken as one that does not compile.
bool HasBackReference(const char* p) {
  for (; *p; p++) {
    if (*p == '\\') {
      if (p[1] >= '1' && p[1] <= '9') return true;
      if (p[1]) p++;
    } else if (*p == '[') {
      // A bracket expression: a leading "^" and "]" are its own, as are
      // "[:class:]", "[.x.]" and "[=x=]"; a backslash in it is plain.
      p++;
      if (*p == '^') p++;
      if (*p == ']') p++;
      while (*p && *p != ']') {
        if (*p == '[' && (p[1] == ':' || p[1] == '.' || p[1] == '=')) {
          const char close = p[1];
          for (p += 2; *p && !(*p == close && p[1] == ']'); p++) {
          }
          if (*p) p++;
        }
        if (*p) p++;
      }
      if (!*p) return false;
    }
  }
  return false;
}

}  // namespace

PosixPattern* CompilePosixPattern(const char* pattern) {
  if (HasBackReference(pattern)) return nullptr;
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
