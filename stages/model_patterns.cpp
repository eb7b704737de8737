#include "stages/model_patterns.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

// Deeper nesting than this is not worked out.
const int kMostNesting = 64;

// The texts every match of a model pattern begins with, one of them at
// least (twelve characters at most), worked out from the pattern's leading
// literal characters, its alternatives, groups and short bracket
// expressions; a model that begins with none of them is ruled out before
// the pattern is compiled. Where the pattern says too little (a negated
// bracket expression, a repeated group first) the list is empty and every
// model goes on to the pattern. A cheaper look at the pattern comes first
// (LeadingLiteral, AlternativeStarts).

struct Beginning {
  std::string text;
  bool open;  // the pattern goes on with literal text that extends it
};
typedef std::vector<Beginning> Beginnings;

// More beginnings than this are not worth telling apart, nor longer texts:
// a dozen characters rule out nearly every entry (past a family's common
// "Maxtor " comes the model number), and short texts keep the working out
// cheap.
const size_t kMostBeginnings = 128;
const size_t kBeginningLength = 12;

// A beginning that reached the length is cut there and closed.
void Bound(Beginning& one) {
  if (one.text.size() >= kBeginningLength) {
    one.text.resize(kBeginningLength);
    one.open = false;
  }
}

bool IsSpecial(char c) {
  switch (c) {
    case '.': case '[': case ']': case '(': case ')': case '*': case '+':
    case '?': case '{': case '}': case '|': case '^': case '$': case '\\':
      return true;
    default:
      return false;
  }
}

// The index after the bracket expression opened at p[at] ("]" right after
// "[" or "[^" belongs to it, and so do "[:alpha:]" and the like).
size_t AfterBracket(const char* p, size_t at, size_t end) {
  size_t i = at + 1;
  if (i < end && p[i] == '^') i++;
  if (i < end && p[i] == ']') i++;
  while (i < end && p[i] != ']') {
    if (p[i] == '[' && i + 1 < end && strchr(":.=", p[i + 1])) {
      const char close = p[i + 1];
      i += 2;
      while (i + 1 < end && !(p[i] == close && p[i + 1] == ']')) i++;
      i += 2;
    } else {
      i++;
    }
  }
  return i < end ? i + 1 : end;
}

// The index of the ")" closing the group opened at p[at], or end.
size_t GroupEnd(const char* p, size_t at, size_t end) {
  int depth = 0;
  for (size_t i = at; i < end;) {
    if (p[i] == '\\') {
      i += 2;
    } else if (p[i] == '[') {
      i = AfterBracket(p, i, end);
    } else {
      if (p[i] == '(') depth++;
      if (p[i] == ')' && --depth == 0) return i;
      i++;
    }
  }
  return end;
}

// The index after the atom at p[i]: an escape, a bracket expression, a
// group, or one character.
size_t NextAtom(const char* p, size_t i, size_t end) {
  if (p[i] == '\\') return i + 2;
  if (p[i] == '[') return AfterBracket(p, i, end);
  if (p[i] == '(') return GroupEnd(p, i, end) + 1;
  return i + 1;
}

void Close(Beginnings& b) {
  for (Beginning& one : b) one.open = false;
}

// Each open beginning of b followed by each of next; past the most, b is
// left as it is, closed (its texts still begin every match).
void Extend(Beginnings& b, const Beginnings& next) {
  Beginnings out;
  for (const Beginning& one : b) {
    if (!one.open) {
      out.push_back(one);
      continue;
    }
    for (const Beginning& more : next) {
      out.push_back({one.text + more.text, more.open});
      Bound(out.back());
    }
  }
  if (out.size() > kMostBeginnings)
    Close(b);
  else
    b.swap(out);
}

// Fewer beginnings: each cut to the longest length that leaves few enough
// different texts (a cut text still begins every match the whole one
// began), the same texts kept once. Sorted, two neighbours cut to length L
// are the same text when their common part reaches the shorter of L and
// their lengths, and their lengths cut to L are equal.
void Shorten(Beginnings& b) {
  if (b.size() <= kMostBeginnings) return;
  std::sort(b.begin(), b.end(),
            [](const Beginning& x, const Beginning& y) { return x.text < y.text; });
  std::vector<size_t> common(b.size(), 0);
  size_t longest = 0;
  for (size_t i = 0; i < b.size(); i++) {
    longest = std::max(longest, b[i].text.size());
    if (i == 0) continue;
    const std::string &x = b[i - 1].text, &y = b[i].text;
    size_t n = 0;
    while (n < x.size() && n < y.size() && x[n] == y[n]) n++;
    common[i] = n;
  }
  size_t cut = 0;
  for (size_t length = 1; length <= longest; length++) {
    size_t different = 1;
    for (size_t i = 1; i < b.size(); i++) {
      const size_t x = std::min(b[i - 1].text.size(), length), y = std::min(b[i].text.size(), length);
      different += !(x == y && common[i] >= x);
    }
    if (different > kMostBeginnings) break;
    cut = length;
  }
  Beginnings out;
  for (Beginning one : b) {
    if (one.text.size() > cut) {
      one.text.resize(cut);
      one.open = false;
    }
    if (!out.empty() && out.back().text == one.text)
      out.back().open = out.back().open && one.open;
    else
      out.push_back(one);
  }
  b.swap(out);
}

bool Alternatives(const char* p, size_t at, size_t end, int depth, Beginnings& out);

// A bracket expression of a few plain characters and ranges ("[1248]",
// "[0-9]"), each character one beginning; false for any other (negated,
// with a class, or of many characters).
bool BracketCharacters(const char* p, size_t at, size_t end, Beginnings& out) {
  enum { MostCharacters = 16 };
  const size_t close = AfterBracket(p, at, end) - 1;
  if (close >= end || p[close] != ']' || p[at + 1] == '^' || p[at + 1] == ']') return false;
  out.clear();
  for (size_t i = at + 1; i < close; i++) {
    if (p[i] == '[' || p[i] == '\\') return false;
    unsigned char first = static_cast<unsigned char>(p[i]), last = first;
    if (i + 2 < close && p[i + 1] == '-') {
      last = static_cast<unsigned char>(p[i + 2]);
      i += 2;
    }
    if (last < first || out.size() + (last - first) >= MostCharacters) return false;
    for (unsigned c = first; c <= last; c++)
      out.push_back(Beginning{std::string(1, static_cast<char>(c)), true});
  }
  return !out.empty();
}

// One alternative, p[at, end): its atoms in order, while some beginning is
// open.
bool Sequence(const char* p, size_t at, size_t end, int depth, Beginnings& b) {
  b.assign(1, Beginning{"", true});
  size_t i = at;
  if (i < end && p[i] == '^') i++;
  while (i < end) {
    Beginnings next;
    size_t after;
    bool literal = true;
    if (p[i] == '(') {
      literal = false;
      const size_t close = GroupEnd(p, i, end);
      if (close >= end || !Alternatives(p, i + 1, close, depth + 1, next)) return false;
      after = close + 1;
    } else if (p[i] == '[' && BracketCharacters(p, i, end, next)) {
      literal = false;
      after = AfterBracket(p, i, end);
    } else if (p[i] == '\\' && i + 1 < end && strchr(".[]()*+?{}|^$\\/-", p[i + 1])) {
      next.assign(1, Beginning{std::string(1, p[i + 1]), true});
      after = i + 2;
    } else if (!IsSpecial(p[i])) {
      next.assign(1, Beginning{std::string(1, p[i]), true});
      after = i + 1;
    } else {
      Close(b);  // a bracket expression, any character, an anchor: no more known
      return true;
    }
    const char quantifier = after < end ? p[after] : '\0';
    if (literal && quantifier != '?' && quantifier != '*' && quantifier != '{') {
      // One literal character: onto each open beginning where it stands.
      for (Beginning& one : b) {
        if (!one.open) continue;
        one.text += next[0].text;
        Bound(one);
      }
      if (quantifier == '+') {
        Close(b);
        return true;
      }
      i = after;
      continue;
    }
    if (quantifier == '?') {
      // Present or not: both ways open.
      next.push_back(Beginning{"", true});
      after++;
    } else if (quantifier == '*' || quantifier == '{') {
      Close(b);  // maybe absent, maybe repeated
      return true;
    }
    Extend(b, next);
    if (quantifier == '+') {
      Close(b);  // once at least; what follows is not known
      return true;
    }
    i = after;
    bool anyOpen = false;
    for (const Beginning& one : b) anyOpen = anyOpen || one.open;
    if (!anyOpen) return true;
  }
  // The end of the alternative: what follows the group it is in may go on.
  return true;
}

// The alternatives of p[at, end), each one's beginnings.
bool Alternatives(const char* p, size_t at, size_t end, int depth, Beginnings& out) {
  if (depth > kMostNesting) return false;
  out.clear();
  size_t start = at;
  for (size_t i = at;; ) {
    if (i >= end || p[i] == '|') {
      Beginnings one;
      if (!Sequence(p, start, i, depth, one)) return false;
      out.insert(out.end(), one.begin(), one.end());
      if (i >= end) {
        Shorten(out);
        return true;
      }
      start = ++i;
    } else {
      i = NextAtom(p, i, end);
    }
  }
}

}  // namespace

int PatternNesting(const char* p) {
  int depth = 0, most = 0;
  for (; *p; p++) {
    if (*p == '(' || *p == '[') depth++;
    if (*p == ')' || *p == ']') depth--;
    if (depth > most) most = depth;
  }
  return most;
}

unsigned long PatternRepetitions(const char* p, unsigned long most) {
  unsigned long product = 1;
  for (; *p && product <= most; p++) {
    if (*p == '\\' && p[1]) {
      p++;
      continue;
    }
    if (*p != '{' || p[1] < '0' || p[1] > '9') continue;
    char* end;
    unsigned long bound = strtoul(p + 1, &end, 10);
    if (*end == ',') bound = end[1] >= '0' && end[1] <= '9' ? strtoul(end + 1, &end, 10) : bound + 1;
    if (bound > most) return most + 1;
    product *= bound > 1 ? bound : 1;
  }
  return product;
}

bool PatternHasBackReference(const char* p) {
  const size_t end = strlen(p);
  for (size_t i = 0; i < end;) {
    if (p[i] == '\\' && p[i + 1] >= '1' && p[i + 1] <= '9') return true;
    i = p[i] == '(' ? i + 1 : NextAtom(p, i, end);
  }
  return false;
}

// Where the literal text each alternative of the pattern begins with
// stands in it (up to its first special character or escape), when every
// one begins with some; false when one does not (a group, a bracket
// expression, a character that may be left out first).
bool AlternativeStarts(const char* p, std::vector<PatternSpan>& spans) {
  const size_t length = strlen(p);
  spans.clear();
  bool start = true;
  for (size_t i = 0; i <= length;) {
    if (start) {
      size_t at = i < length && p[i] == '^' ? i + 1 : i, end = at;
      while (end < length && !IsSpecial(p[end])) end++;
      // A character a quantifier may leave out is no part of it.
      if (end < length && end > at && (p[end] == '*' || p[end] == '?' || p[end] == '{')) end--;
      if (end == at) return false;
      spans.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(end - at)});
      start = false;
    }
    if (i >= length) break;
    if (p[i] == '|') {
      start = true;
      i++;
    } else {
      i = NextAtom(p, i, length);
    }
  }
  return true;
}

std::string LeadingLiteral(const char* p) {
  std::string text;
  const size_t length = strlen(p);
  for (size_t i = 0; i < length; i = NextAtom(p, i, length))
    if (p[i] == '|') return "";
  for (size_t i = p[0] == '^' ? 1 : 0; i < length; i++) {
    char c = p[i];
    size_t width = 1;
    if (c == '\\' && i + 1 < length && strchr(".[]()*+?{}|^$\\/-", p[i + 1])) {
      c = p[i + 1];
      width = 2;
    } else if (IsSpecial(c)) {
      break;
    }
    const char after = i + width < length ? p[i + width] : '\0';
    if (after == '*' || after == '?' || after == '{') break;
    text += c;
    if (after == '+') break;
    i += width - 1;
  }
  return text;
}

std::vector<std::string> PatternBeginnings(const char* pattern) {
  Beginnings found;
  std::vector<std::string> texts;
  if (!Alternatives(pattern, 0, strlen(pattern), 0, found)) return texts;
  for (const Beginning& one : found) {
    if (one.text.empty()) return std::vector<std::string>();
    texts.push_back(one.text);
  }
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

