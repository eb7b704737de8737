// The drive database's patterns through std::regex's extended grammar, for
// the system without a POSIX regex of its own.
#include <exception>
#include <regex>

#include "stages/pattern_engine.h"

struct StdPattern {
  std::regex expression;
};

StdPattern* CompileStdPattern(const char* pattern) {
  // Extended syntax, the whole text to match; libstdc++ is told to match by
  // its breadth-first engine, whose time grows with the text's length and
  // the pattern's size only (a model is 40 characters at most).
  std::regex::flag_type flags = std::regex::extended | std::regex::nosubs;
#ifdef __GLIBCXX__
  flags |= std::regex_constants::__polynomial;
#endif
  try {
    return new StdPattern{std::regex(pattern, flags)};
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool MatchesWhole(const StdPattern* pattern, const char* text) {
  try {
    return std::regex_match(text, pattern->expression);
  } catch (const std::exception&) {
    return false;
  }
}

void FreePattern(StdPattern* pattern) { delete pattern; }
