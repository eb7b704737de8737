#include "stages/drive_database.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "common/output.h"
#include "stages/model_patterns.h"
#include "stages/pattern_engine.h"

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
// Nor those whose counted repetitions multiply past this (a compiler lays a
// repeated part out once per repetition; Debian's database goes up to 54),
// nor those with a back-reference, which the extended syntax has not and
// on which the C library's matcher can take time and stack without bound.
const unsigned long kMostPatternRepetitions = 1000;

enum { EntryFields = 5 };

struct PatternFree {
  void operator()(DrivePattern* pattern) const { FreePattern(pattern); }
};
using CompiledPattern = std::unique_ptr<DrivePattern, PatternFree>;

enum Field { FieldFamily, FieldModel, FieldFirmware, FieldWarning, FieldPresets };

struct Entry {
  // Where each field's string literals stand in the database's text; the
  // family and the model are read at once, the others when first asked for.
  size_t fieldAt[EntryFields];
  size_t fieldEnd[EntryFields];
  mutable bool fieldRead[EntryFields] = {};
  mutable std::string field[EntryFields];
  int line;
  std::string leadingLiteral;
  // With a pattern of alternatives: where the text each begins with stands
  // in the model pattern, when each begins with some.
  bool startsKnown;
  std::vector<PatternSpan> starts;
  // Worked out when first needed; empty: not known.
  mutable bool beginningsKnown = false;
  mutable std::vector<std::string> modelBeginnings;
  // Compiled when first needed; a pattern that does not compile is
  // remembered as such.
  mutable bool compiled = false;
  mutable bool compiles = false;
  mutable CompiledPattern model, firmware;
};

}  // namespace

struct DriveDatabase {
  std::string text;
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
  while (end > 0 && IsCWhiteSpace(r.text[end - 1])) end--;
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
// Moves to `to`, counting the lines passed.
void MoveTo(Reader& r, size_t to) {
  r.line += static_cast<int>(std::count(r.text + r.at, r.text + to, '\n'));
  r.at = to;
}

// Where text `what` (2 characters) next occurs from `from`, or the end.
size_t Find(const Reader& r, size_t from, const char* what) {
  for (size_t i = from; i + 1 < r.length; i++) {
    const char* hit = static_cast<const char*>(memchr(r.text + i, what[0], r.length - 1 - i));
    if (!hit) break;
    i = static_cast<size_t>(hit - r.text);
    if (r.text[i + 1] == what[1]) return i;
  }
  return r.length;
}

bool SkipSpace(Reader& r) {
  while (!AtEnd(r)) {
    const char c = Peek(r);
    const char next = r.at + 1 < r.length ? r.text[r.at + 1] : '\0';
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      r.at++;
    } else if (c == '\n') {
      r.line++;
      r.at++;
    } else if (c == '/' && next == '/') {
      const void* end = memchr(r.text + r.at, '\n', r.length - r.at);
      r.at = end ? static_cast<size_t>(static_cast<const char*>(end) - r.text) : r.length;
    } else if (c == '/' && next == '*') {
      const size_t close = Find(r, r.at + 2, "*/");
      if (close >= r.length) return Fail(r, "a comment that is not closed");
      MoveTo(r, close + 2);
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

// One string literal, appended to out: the plain characters a run at a
// time, each escape as the character it stands for.
bool ReadLiteral(Reader& r, std::string* out, size_t* length) {
  r.at++;  // the opening quote
  for (;;) {
    // The first quote, backslash or line end, each found by memchr.
    size_t end = r.length;
    for (char stop : {'"', '\\', '\n'}) {
      const void* hit = memchr(r.text + r.at, stop, end - r.at);
      if (hit) end = static_cast<size_t>(static_cast<const char*>(hit) - r.text);
    }
    *length += end - r.at;
    if (*length > kMostFieldBytes) return Fail(r, "a string too long");
    if (out) out->append(r.text + r.at, end - r.at);
    r.at = end;
    if (AtEnd(r) || Peek(r) == '\n') return Fail(r, "a string that is not closed");
    if (Peek(r) == '"') {
      r.at++;
      return true;
    }
    // A backslash: the next character, escaped.
    r.at++;
    if (AtEnd(r) || Peek(r) == '\n') return Fail(r, "a string that is not closed");
    if (out) *out += Escaped(Peek(r));
    ++*length;
    r.at++;
  }
}

// A field: one or more string literals, joined as C joins them, into out
// when it is not NULL. *at and *end receive where its literals stand.
bool ReadField(Reader& r, std::string* out, size_t* at, size_t* end) {
  if (!SkipSpace(r)) return false;
  if (Peek(r) != '"') return Fail(r, "a string expected");
  *at = r.at;
  size_t length = 0;
  while (Peek(r) == '"') {
    if (!ReadLiteral(r, out, &length)) return false;
    *end = r.at;
    if (!SkipSpace(r)) return false;
  }
  return true;
}

// A field read before, from where its literals stand.
const std::string& FieldOf(const DriveDatabase& database, const Entry& entry, int f) {
  if (!entry.fieldRead[f]) {
    char unused[DatabaseErrorBytes];
    Reader r = {database.text.data(), entry.fieldEnd[f], entry.fieldAt[f], 1, "", unused};
    size_t at, end;
    entry.field[f].clear();
    ReadField(r, &entry.field[f], &at, &end);
    entry.fieldRead[f] = true;
  }
  return entry.field[f];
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
    const bool now = f == FieldFamily || f == FieldModel;
    if (!ReadField(r, now ? &entry.field[f] : NULL, &entry.fieldAt[f], &entry.fieldEnd[f]))
      return false;
    entry.fieldRead[f] = now;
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

CompiledPattern Compile(const std::string& pattern) {
  if (pattern.size() > kMostPatternBytes || PatternNesting(pattern.c_str()) > kMostPatternNesting ||
      PatternRepetitions(pattern.c_str(), kMostPatternRepetitions) > kMostPatternRepetitions ||
      PatternHasBackReference(pattern.c_str()))
    return nullptr;
  return CompiledPattern(CompileDrivePattern(pattern.c_str()));
}

bool Matches(const DrivePattern& pattern, const char* text) {
  return MatchesWhole(&pattern, text);
}

// Compiles the entry's patterns once; false when one does not compile.
bool Compiled(const DriveDatabase& database, const Entry& entry) {
  if (!entry.compiled) {
    entry.compiled = true;
    entry.model = Compile(entry.field[FieldModel]);
    const std::string& firmware = FieldOf(database, entry, FieldFirmware);
    if (!firmware.empty()) entry.firmware = Compile(firmware);
    entry.compiles = entry.model && (firmware.empty() || entry.firmware);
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

// The literal characters the pattern begins with, up to its first special
// one ("" when it has an alternative at its top level): a test that costs
// nothing, made before the beginnings are worked out.
bool StartsWithOneOf(const char* model, size_t length, const Entry& entry) {
  const char* pattern = entry.field[FieldModel].data();
  for (const PatternSpan& span : entry.starts)
    if (span.length <= length && memcmp(pattern + span.at, model, span.length) == 0) return true;
  return false;
}

bool BeginsWithOneOf(const char* text, size_t length, const std::vector<std::string>& beginnings) {
  if (beginnings.empty()) return true;
  for (const std::string& b : beginnings)
    if (b.size() <= length && memcmp(b.data(), text, b.size()) == 0) return true;
  return false;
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

namespace {

// Parses the database's own copy of its text.
DriveDatabase* ParseText(const char* name, std::string&& text, char* error) {
  std::unique_ptr<DriveDatabase> database(new DriveDatabase);
  database->text = std::move(text);
  const size_t length = database->text.size();
  // About one entry to every 300 bytes of a real database.
  database->entries.reserve(length / 256 + 1);
  Reader r = {database->text.data(), length, 0, 1, name, error};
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
    entry.leadingLiteral = LeadingLiteral(entry.field[FieldModel].c_str());
    entry.startsKnown = entry.leadingLiteral.empty() &&
                        AlternativeStarts(entry.field[FieldModel].c_str(), entry.starts);
  }
  return database.release();
}

}  // namespace

DriveDatabase* ParseDriveDatabase(const char* name, const char* text, size_t length,
                                  char* error) {
  return ParseText(name, std::string(text, length), error);
}

DriveDatabase* ReadDriveDatabase(const char* path, char* error) {
  FILE* file = fopen(path, "rb");
  if (!file) {
    snprintf(error, DatabaseErrorBytes, "Error: drive database %s cannot be read: %s\n", path,
             strerror(errno));
    return NULL;
  }
  // One buffer of the file's size (more is read into it as it comes).
  std::string text;
  if (fseek(file, 0, SEEK_END) == 0) {
    const long size = ftell(file);
    if (size > 0 && static_cast<unsigned long>(size) <= kMostFileBytes)
      text.reserve(static_cast<size_t>(size));
    rewind(file);
  }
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
  return ParseText(path, std::move(text), error);
}

void FreeDriveDatabase(DriveDatabase* database) { delete database; }

int DriveDatabaseEntries(const DriveDatabase* database) {
  return static_cast<int>(database->entries.size());
}

DriveEntryTexts DriveEntryAt(const DriveDatabase* database, int index) {
  // The texts stay where FieldOf keeps them, for as long as the database.
  const Entry& e = database->entries[static_cast<size_t>(index)];
  return {FieldOf(*database, e, FieldFamily).c_str(), FieldOf(*database, e, FieldModel).c_str(),
          FieldOf(*database, e, FieldFirmware).c_str(), FieldOf(*database, e, FieldWarning).c_str(),
          FieldOf(*database, e, FieldPresets).c_str(), e.line};
}

bool PatternCompiles(const char* pattern) { return Compile(pattern) != nullptr; }

bool WholeTextMatches(const char* pattern, const char* text) {
  CompiledPattern compiled = Compile(pattern);
  return compiled && Matches(*compiled, text);
}

int MatchDriveEntry(const DriveDatabase* database, const char* model, const char* firmware) {
  const size_t modelLength = strlen(model);
  for (size_t i = 0; i < database->entries.size(); i++) {
    const Entry& entry = database->entries[i];
    if (!DescribesDrives(entry)) continue;
    const std::string& literal = entry.leadingLiteral;
    if (literal.size() > modelLength || memcmp(literal.data(), model, literal.size()) != 0)
      continue;
    if (entry.startsKnown && !StartsWithOneOf(model, modelLength, entry)) continue;
    if (!entry.beginningsKnown) {
      entry.modelBeginnings = PatternBeginnings(entry.field[FieldModel].c_str());
      entry.beginningsKnown = true;
    }
    if (!BeginsWithOneOf(model, modelLength, entry.modelBeginnings)) continue;
    if (!Compiled(*database, entry) || !Matches(*entry.model, model)) continue;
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
      s.common = true;
    }
    if (ApplyAttributePresets(FieldOf(*database, *defaults, FieldPresets).c_str(), medium,
                              &fromDefault, true))
      settings->attributes = fromDefault;
  }
  const int index = MatchDriveEntry(database, trimmedModel.c_str(), trimmedFirmware.c_str());
  if (index < 0) {
    snprintf(settings->source, sizeof settings->source,
             "Drive database: %s, no entry for this drive", path);
    return;
  }
  const Entry& entry = database->entries[static_cast<size_t>(index)];
  ApplyAttributePresets(FieldOf(*database, entry, FieldPresets).c_str(), medium,
                        &settings->attributes);
  settings->matched = true;
  Copy(settings->family, sizeof settings->family, entry.field[FieldFamily]);
  Copy(settings->warning, sizeof settings->warning, FieldOf(*database, entry, FieldWarning));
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
      FlushConsole();
      fprintf(stderr, "%s", failure + strlen("Error: "));
      fflush(stderr);
      return true;
    }
    snprintf(RunDatabasePath, sizeof RunDatabasePath, "%s", *place);
    return true;
  }
  return true;
}
