#include "stages/drive_database.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// Bounds on what a file may hold, far above any real database (about 250 KB,
// 750 entries), so a hostile file costs bounded time and memory.
const size_t kMostFileBytes = 16u << 20;
const size_t kMostFieldBytes = 64u << 10;
const size_t kMostEntries = 200000;
// Patterns past these bounds are not compiled (the compiler recurses on
// nesting): the entry then matches no drive.
const size_t kMostPatternBytes = 4096;
const int kMostPatternNesting = 64;

enum { EntryFields = 5 };
enum Field { FieldFamily, FieldModel, FieldFirmware, FieldWarning, FieldPresets };

struct Entry {
  std::string field[EntryFields];
  int line;
  std::string modelPrefix;
  // Compiled when first needed; a pattern that does not compile is
  // remembered as such.
  mutable bool compiled = false;
  mutable bool compiles = false;
  mutable std::unique_ptr<std::regex> model, firmware;
};

}  // namespace

struct DriveDatabase {
  std::vector<Entry> entries;
};

namespace {

// ---- reading the file ----

struct Reader {
  const char* text;
  size_t length;
  size_t at;
  int line;
  const char* name;
  char* error;
};

// The line of the last character that is not white space before the end
// of the file: a file that ends too early is named by its last line.
int LastLine(const Reader& r) {
  size_t end = r.length;
  while (end > 0 && strchr(" \t\r\n\f\v", r.text[end - 1]) && r.text[end - 1] != '\0') end--;
  int line = 1;
  for (size_t i = 0; i < end; i++) line += r.text[i] == '\n';
  return line;
}

bool Fail(Reader& r, const char* what) {
  snprintf(r.error, DatabaseErrorBytes, "Error: drive database %s, line %d: %s\n", r.name,
           r.at >= r.length ? LastLine(r) : r.line, what);
  return false;
}

char Peek(const Reader& r) { return r.at < r.length ? r.text[r.at] : '\0'; }
bool AtEnd(const Reader& r) { return r.at >= r.length; }
void Advance(Reader& r) {
  if (r.text[r.at] == '\n') r.line++;
  r.at++;
}

// Skips white space and comments; false for a comment never closed.
bool SkipSpace(Reader& r) {
  while (!AtEnd(r)) {
    const char c = Peek(r);
    const char next = r.at + 1 < r.length ? r.text[r.at + 1] : '\0';
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      Advance(r);
    } else if (c == '/' && next == '/') {
      while (!AtEnd(r) && Peek(r) != '\n') Advance(r);
    } else if (c == '/' && next == '*') {
      const int opened = r.line;
      const size_t start = r.at;
      r.at += 2;
      while (!AtEnd(r) && !(Peek(r) == '*' && r.at + 1 < r.length && r.text[r.at + 1] == '/'))
        Advance(r);
      if (AtEnd(r)) {
        r.line = opened;
        r.at = start;
        return Fail(r, "a comment that is not closed");
      }
      r.at += 2;
    } else {
      return true;
    }
  }
  return true;
}

// The character a backslash escape stands for in a C string literal.
char Escaped(char c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    default: return c;  // \\, \", \' and the rest: the character itself
  }
}

// One string literal, appended to out.
bool ReadLiteral(Reader& r, std::string& out) {
  Advance(r);  // the opening quote
  for (;;) {
    if (AtEnd(r) || Peek(r) == '\n') return Fail(r, "a string that is not closed");
    char c = Peek(r);
    Advance(r);
    if (c == '"') return true;
    if (c == '\\') {
      if (AtEnd(r) || Peek(r) == '\n') return Fail(r, "a string that is not closed");
      c = Escaped(Peek(r));
      Advance(r);
    }
    if (out.size() >= kMostFieldBytes) return Fail(r, "a string too long");
    out += c;
  }
}

// A field: one or more string literals, joined as C joins them.
bool ReadField(Reader& r, std::string& out) {
  if (!SkipSpace(r)) return false;
  if (Peek(r) != '"') return Fail(r, "a string expected");
  while (Peek(r) == '"') {
    if (!ReadLiteral(r, out) || !SkipSpace(r)) return false;
  }
  return true;
}

bool Expect(Reader& r, char c, const char* what) {
  if (!SkipSpace(r)) return false;
  if (Peek(r) != c) return Fail(r, what);
  Advance(r);
  return true;
}

// "{ FIELD, FIELD, FIELD, FIELD, FIELD [,] }" and an optional comma after it.
bool ReadEntry(Reader& r, Entry& entry) {
  entry.line = r.line;
  Advance(r);  // the opening brace
  for (int f = 0; f < EntryFields; f++) {
    if (!ReadField(r, entry.field[f])) return false;
    if (f + 1 < EntryFields && !Expect(r, ',', "a comma expected between the entry's strings"))
      return false;
  }
  if (!SkipSpace(r)) return false;
  if (Peek(r) == ',') Advance(r);
  if (!Expect(r, '}', "the entry's closing brace expected after five strings")) return false;
  if (!SkipSpace(r)) return false;
  if (Peek(r) == ',') Advance(r);
  return true;
}

// ---- patterns ----

bool IsSpecial(char c) { return strchr(".[]()*+?{}|^$\\", c) != NULL; }

// Whether the pattern has an alternative at its top level (outside
// parentheses and bracket expressions).
bool HasTopLevelAlternative(const char* p) {
  int depth = 0;
  for (size_t i = 0; p[i]; i++) {
    const char c = p[i];
    if (c == '\\' && p[i + 1]) {
      i++;
    } else if (c == '[') {
      // A bracket expression: "]" right after "[" or "[^" belongs to it.
      i++;
      if (p[i] == '^') i++;
      if (p[i] == ']') i++;
      while (p[i] && p[i] != ']') {
        if (p[i] == '[' && (p[i + 1] == ':' || p[i + 1] == '.' || p[i + 1] == '=')) {
          const char close = p[i + 1];
          i += 2;
          while (p[i] && !(p[i] == close && p[i + 1] == ']')) i++;
          if (p[i]) i++;
        }
        if (p[i]) i++;
      }
      if (!p[i]) return false;
    } else if (c == '(') {
      depth++;
    } else if (c == ')') {
      depth--;
    } else if (c == '|' && depth == 0) {
      return true;
    }
  }
  return false;
}

int Nesting(const char* p) {
  int depth = 0, most = 0;
  for (; *p; p++) {
    if (*p == '(' || *p == '[') depth++;
    if (*p == ')' || *p == ']') depth--;
    if (depth > most) most = depth;
  }
  return most;
}

std::unique_ptr<std::regex> Compile(const std::string& pattern) {
  if (pattern.size() > kMostPatternBytes || Nesting(pattern.c_str()) > kMostPatternNesting)
    return nullptr;
  // Extended syntax, the whole text to match; libstdc++ is told to match by
  // its breadth-first engine, whose time grows with the text's length and
  // the pattern's size only (a model is 40 characters at most).
  std::regex::flag_type flags = std::regex::extended | std::regex::nosubs;
#ifdef __GLIBCXX__
  flags |= std::regex_constants::__polynomial;
#endif
  try {
    return std::unique_ptr<std::regex>(new std::regex(pattern, flags));
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool Matches(const std::regex& pattern, const char* text) {
  try {
    return std::regex_match(text, pattern);
  } catch (const std::exception&) {
    return false;
  }
}

// Compiles the entry's patterns once; false when one does not compile.
bool Compiled(const Entry& entry) {
  if (!entry.compiled) {
    entry.compiled = true;
    entry.model = Compile(entry.field[FieldModel]);
    if (!entry.field[FieldFirmware].empty()) entry.firmware = Compile(entry.field[FieldFirmware]);
    entry.compiles = entry.model && (entry.field[FieldFirmware].empty() || entry.firmware);
  }
  return entry.compiles;
}

// Entries that describe no drive: the version line, the default settings,
// ones switched off with "$", and USB bridges (matched by USB ids).
bool DescribesDrives(const Entry& entry) {
  const std::string& family = entry.field[FieldFamily];
  return family != "DEFAULT" && family.compare(0, 8, "VERSION:") != 0 &&
         family.compare(0, 1, "$") != 0 && family.compare(0, 4, "USB:") != 0;
}

const Entry* DefaultEntry(const DriveDatabase* database) {
  for (const Entry& entry : database->entries)
    if (entry.field[FieldFamily] == "DEFAULT") return &entry;
  return NULL;
}

// A text without its leading and trailing spaces.
std::string Trimmed(const char* text) {
  std::string s = text;
  const size_t begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

// ---- without a database ----

// Families whose power on time or temperature is kept in other units than
// the common settings say, by the beginning of their model text.
struct UnitException {
  const char* modelStart;
  bool digitNext;  // the model goes on with a digit
  const char* presets;
};
const UnitException kUnitExceptions[] = {
    // Maxtor's own drives (DiamondMax, MaXLine, Fireball): minutes.
    {"Maxtor ", true, "-v 9,minutes"},
    // Fujitsu's notebook and desktop drives: seconds.
    {"FUJITSU MH", false, "-v 9,seconds"},
    {"FUJITSU MP", false, "-v 9,seconds"},
    // Samsung SpinPoint V30/V60: half minutes and tenths of degrees.
    {"SAMSUNG SV0412H", false, "-v 9,halfminutes -v 194,10xCelsius"},
    {"SAMSUNG SV1204H", false, "-v 9,halfminutes -v 194,10xCelsius"},
};

void ApplyUnitExceptions(const std::string& model, DriveMedium medium,
                         AttributeSettings* settings) {
  for (const UnitException& e : kUnitExceptions) {
    const size_t n = strlen(e.modelStart);
    if (model.compare(0, n, e.modelStart) != 0) continue;
    if (e.digitNext && !(model.size() > n && model[n] >= '0' && model[n] <= '9')) continue;
    ApplyAttributePresets(e.presets, medium, settings);
  }
}

void Copy(char* to, size_t room, const std::string& text) { snprintf(to, room, "%s", text.c_str()); }

}  // namespace

DriveDatabase* RunDatabase = NULL;
char RunDatabasePath[1024];
AtaDriveSettings CurrentDriveSettings;

DriveDatabase* ParseDriveDatabase(const char* name, const char* text, size_t length,
                                  char* error) {
  Reader r = {text, length, 0, 1, name, error};
  std::unique_ptr<DriveDatabase> database(new DriveDatabase);
  for (;;) {
    if (!SkipSpace(r)) return NULL;
    if (AtEnd(r)) break;
    if (Peek(r) != '{') {
      Fail(r, "an entry (\"{\") expected");
      return NULL;
    }
    if (database->entries.size() >= kMostEntries) {
      Fail(r, "too many entries");
      return NULL;
    }
    database->entries.emplace_back();
    Entry& entry = database->entries.back();
    if (!ReadEntry(r, entry)) return NULL;
    char prefix[256];
    PatternLiteralPrefix(entry.field[FieldModel].c_str(), prefix, sizeof prefix);
    entry.modelPrefix = prefix;
  }
  return database.release();
}

DriveDatabase* ReadDriveDatabase(const char* path, char* error) {
  FILE* file = fopen(path, "rb");
  if (!file) {
    snprintf(error, DatabaseErrorBytes, "Error: drive database %s cannot be read: %s\n", path,
             strerror(errno));
    return NULL;
  }
  std::string text;
  char block[65536];
  size_t n;
  bool tooLarge = false;
  while ((n = fread(block, 1, sizeof block, file)) > 0) {
    if (text.size() + n > kMostFileBytes) {
      tooLarge = true;
      break;
    }
    text.append(block, n);
  }
  const bool failed = ferror(file) != 0;
  fclose(file);
  if (failed || tooLarge) {
    snprintf(error, DatabaseErrorBytes, "Error: drive database %s cannot be read: %s\n", path,
             tooLarge ? "larger than 16 MiB" : "a read error");
    return NULL;
  }
  return ParseDriveDatabase(path, text.data(), text.size(), error);
}

void FreeDriveDatabase(DriveDatabase* database) { delete database; }

int DriveDatabaseEntries(const DriveDatabase* database) {
  return static_cast<int>(database->entries.size());
}

DriveEntryTexts DriveEntryAt(const DriveDatabase* database, int index) {
  const Entry& e = database->entries[static_cast<size_t>(index)];
  return {e.field[FieldFamily].c_str(), e.field[FieldModel].c_str(),
          e.field[FieldFirmware].c_str(), e.field[FieldWarning].c_str(),
          e.field[FieldPresets].c_str(), e.line};
}

void PatternLiteralPrefix(const char* pattern, char* prefix, size_t room) {
  size_t n = 0;
  prefix[0] = '\0';
  if (HasTopLevelAlternative(pattern)) return;
  const char* p = pattern;
  if (*p == '^') p++;
  while (*p && n + 1 < room) {
    char c = *p;
    size_t width = 1;
    if (c == '\\') {
      // An escaped punctuation character stands for itself; other escapes
      // end the literal text.
      if (!p[1] || !strchr(".[]()*+?{}|^$\\/-", p[1])) break;
      c = p[1];
      width = 2;
    } else if (IsSpecial(c)) {
      break;
    }
    // A character a quantifier may leave out or repeat is not part of it.
    const char after = p[width];
    if (after == '*' || after == '?' || after == '{') break;
    prefix[n++] = c;
    prefix[n] = '\0';
    if (after == '+') break;
    p += width;
  }
}

bool PatternCompiles(const char* pattern) { return Compile(pattern) != nullptr; }

bool WholeTextMatches(const char* pattern, const char* text) {
  std::unique_ptr<std::regex> compiled = Compile(pattern);
  return compiled && Matches(*compiled, text);
}

int MatchDriveEntry(const DriveDatabase* database, const char* model, const char* firmware) {
  const size_t modelLength = strlen(model);
  for (size_t i = 0; i < database->entries.size(); i++) {
    const Entry& entry = database->entries[i];
    if (!DescribesDrives(entry)) continue;
    const std::string& prefix = entry.modelPrefix;
    if (prefix.size() > modelLength || memcmp(prefix.data(), model, prefix.size()) != 0) continue;
    if (!Compiled(entry) || !Matches(*entry.model, model)) continue;
    if (entry.firmware && !Matches(*entry.firmware, firmware)) continue;
    return static_cast<int>(i);
  }
  return -1;
}

void SettingsForDrive(const DriveDatabase* database, const char* path, const char* model,
                      const char* firmware, DriveMedium medium, AtaDriveSettings* settings) {
  memset(settings, 0, sizeof *settings);
  DefaultAttributeSettings(medium, &settings->attributes);
  const std::string trimmedModel = Trimmed(model), trimmedFirmware = Trimmed(firmware);
  if (!database) {
    ApplyUnitExceptions(trimmedModel, medium, &settings->attributes);
    snprintf(settings->source, sizeof settings->source, "no drive database: common names");
    return;
  }
  // The database's own default entry stands for the common settings.
  const Entry* defaults = DefaultEntry(database);
  if (defaults) {
    AttributeSettings fromDefault;
    for (AttributeSetting& s : fromDefault.id) {
      snprintf(s.name, sizeof s.name, "Unknown_Attribute");
      s.format = FormatRaw48;
      s.byteOrder[0] = '\0';
    }
    if (ApplyAttributePresets(defaults->field[FieldPresets].c_str(), medium, &fromDefault))
      settings->attributes = fromDefault;
  }
  const int index = MatchDriveEntry(database, trimmedModel.c_str(), trimmedFirmware.c_str());
  if (index < 0) {
    snprintf(settings->source, sizeof settings->source,
             "Drive database: %s, no entry for this drive", path);
    return;
  }
  const Entry& entry = database->entries[static_cast<size_t>(index)];
  ApplyAttributePresets(entry.field[FieldPresets].c_str(), medium, &settings->attributes);
  settings->matched = true;
  Copy(settings->family, sizeof settings->family, entry.field[FieldFamily]);
  Copy(settings->warning, sizeof settings->warning, entry.field[FieldWarning]);
  snprintf(settings->source, sizeof settings->source, "Drive database: %s, entry %s", path,
           settings->family);
}

namespace {

#ifdef _WIN32
enum { PlaceBytes = 1024 };
char besideProgram[PlaceBytes], programFolder64[PlaceBytes], programFolder[PlaceBytes];
const char* windowsPlaces[4];

// The folder of smartmontools under the program files folder an environment
// value names ("" when it is not set).
void SmartmontoolsFolder(const char* variable, char* place) {
  const char* folder = getenv(variable);
  place[0] = '\0';
  if (folder && folder[0])
    snprintf(place, PlaceBytes, "%s\\smartmontools\\bin\\drivedb.h", folder);
}
#else
const char* const kLinuxPlaces[] = {"/var/lib/smartmontools/drivedb/drivedb.h",
                                    "/usr/share/smartmontools/drivedb.h", NULL};
#endif

}  // namespace

const char* const* PlatformDatabasePlaces(void) {
#ifdef _WIN32
  // Beside the program: the folder of the path the C runtime was started
  // with.
  const char* program = _pgmptr ? _pgmptr : "";
  const char* slash = strrchr(program, '\\');
  if (slash)
    snprintf(besideProgram, PlaceBytes, "%.*s\\drivedb.h", static_cast<int>(slash - program),
             program);
  else
    snprintf(besideProgram, PlaceBytes, "drivedb.h");
  // A 32-bit program sees "ProgramFiles" as the x86 folder; smartmontools
  // installs into the 64-bit one on a 64-bit system.
  SmartmontoolsFolder("ProgramW6432", programFolder64);
  SmartmontoolsFolder("ProgramFiles", programFolder);
  int n = 0;
  windowsPlaces[n++] = besideProgram;
  if (programFolder64[0]) windowsPlaces[n++] = programFolder64;
  if (programFolder[0] && strcmp(programFolder, programFolder64) != 0)
    windowsPlaces[n++] = programFolder;
  windowsPlaces[n] = NULL;
  return windowsPlaces;
#else
  return kLinuxPlaces;
#endif
}

const char* const* DriveDatabasePlaces = NULL;  // NULL: the platform's list

bool OpenRunDatabase(const char* named, bool none, char* error) {
  FreeDriveDatabase(RunDatabase);
  RunDatabase = NULL;
  RunDatabasePath[0] = '\0';
  if (none) return true;
  if (named) {
    RunDatabase = ReadDriveDatabase(named, error);
    snprintf(RunDatabasePath, sizeof RunDatabasePath, "%s", named);
    return RunDatabase != NULL;
  }
  const char* const* places = DriveDatabasePlaces ? DriveDatabasePlaces : PlatformDatabasePlaces();
  for (const char* const* place = places; *place; place++) {
    FILE* file = fopen(*place, "rb");
    if (!file) continue;
    fclose(file);
    char failure[DatabaseErrorBytes];
    RunDatabase = ReadDriveDatabase(*place, failure);
    if (!RunDatabase) {
      // Not the user's choice: said, and the common names serve.
      fprintf(stderr, "%s", failure + strlen("Error: "));
      fflush(stderr);
      return true;
    }
    snprintf(RunDatabasePath, sizeof RunDatabasePath, "%s", *place);
    return true;
  }
  return true;
}
