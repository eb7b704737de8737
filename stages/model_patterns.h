// What a drive database's model pattern (a POSIX extended regular
// expression matching the whole model text) says about the texts it can
// match, worked out without compiling it: the literal texts one of which
// begins every match. The database rules an entry out with them before its
// pattern is compiled, most entries by the first, cheapest look.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// The literal characters the pattern begins with, up to its first special
// one ("" when it has an alternative at its top level).
std::string LeadingLiteral(const char* pattern);

// Where a stretch of the pattern stands in it.
struct PatternSpan {
  uint32_t at, length;
};
// Where the literal text each top-level alternative of the pattern begins
// with stands in it (up to its first special character or escape), when
// every one begins with some; false when one does not (a group, a bracket
// expression, a character that may be left out first).
bool AlternativeStarts(const char* pattern, std::vector<PatternSpan>& spans);

// Texts, twelve characters at most, one of which begins every match of the
// pattern, worked out from its literal characters, alternatives, groups and
// short bracket expressions, sorted; none when the pattern does not say (a
// negated bracket expression or a repeated group first, say).
std::vector<std::string> PatternBeginnings(const char* pattern);

// How deep the pattern's groups and bracket expressions nest.
int PatternNesting(const char* pattern);
// The product of the upper bounds of the pattern's counted repetitions
// ("{n}", "{n,m}"; "{n,}" counts n + 1), an upper bound on how many times
// over a compiler lays the pattern out; it stops growing past `most`.
unsigned long PatternRepetitions(const char* pattern, unsigned long most);
// A back-reference ("\1" to "\9") outside a bracket expression, where a
// backslash is a plain character: POSIX extended syntax has none.
bool PatternHasBackReference(const char* pattern);
