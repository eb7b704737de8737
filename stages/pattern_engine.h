// The regular expressions of the drive database: POSIX extended syntax,
// each matched against a whole text (a drive's model or firmware), as the
// drive database's own tools match them. Two engines stand behind the same
// calls: the C library's regcomp where the system has one (Linux: glibc's,
// the engine smartctl itself uses there), and the C++ library's std::regex
// in its extended grammar where it has none (the Windows build, whose
// runtime offers no POSIX regex). The program uses DrivePattern, the
// system's engine; the tests hold each engine to regcomp's answers.
#pragma once

struct StdPattern;
// NULL when the pattern does not compile.
StdPattern* CompileStdPattern(const char* pattern);
bool MatchesWhole(const StdPattern* pattern, const char* text);
void FreePattern(StdPattern* pattern);

#ifndef _WIN32
struct PosixPattern;
PosixPattern* CompilePosixPattern(const char* pattern);
bool MatchesWhole(const PosixPattern* pattern, const char* text);
void FreePattern(PosixPattern* pattern);
#endif

// The system's engine; MatchesWhole and FreePattern take its patterns too.
#ifdef _WIN32
using DrivePattern = StdPattern;
#else
using DrivePattern = PosixPattern;
#endif
inline DrivePattern* CompileDrivePattern(const char* pattern) {
#ifdef _WIN32
  return CompileStdPattern(pattern);
#else
  return CompilePosixPattern(pattern);
#endif
}
