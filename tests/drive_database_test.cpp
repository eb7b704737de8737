// The drive database: a small file of our own in the database's format
// (entries, presets, a firmware pattern, a warning, comments, strings
// joined as C joins them), the lines a file that cannot be parsed is named
// by, the literal texts that rule entries out before any pattern runs, the
// options of a run that name or refuse a database, and every pattern of
// Debian's packaged database against the C library's own matcher.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include <regex.h>
#endif

#include <gtest/gtest.h>

#include "stages/drive_database.h"
#include "stages/model_patterns.h"
#include "stages/pattern_engine.h"
#include "stages/stages.h"
#include "tests/test_support.h"

namespace {

// A database in the file's own format: the version line, its own default
// entry, a switched-off entry, a USB bridge, two entries for one model
// told apart by firmware, and the one the real Maxtor drive matches.
const char kFixture[] =
    "/*\n"
    " * A drive database for the tests: { family, model, firmware, warning, presets },\n"
    " */\n"
    "  { \"VERSION: 1.0 test\",\n"
    "    \"-\", \"-\",\n"
    "    \"Version information\",\n"
    "    \"\"\n"
    "  },\n"
    "  { \"DEFAULT\",\n"
    "    \"-\", \"-\",\n"
    "    \"Default settings\",\n"
    "    \"-v 5,raw16(raw16),Reallocated_Sector_Ct \"\n"
    "    \"-v 9,raw24(raw8),Power_On_Hours \"\n"
    "    \"-v 12,raw48,Power_Cycle_Count \"\n"
    "    \"-v 177,raw48,Wear_Leveling_Count,SSD \"  // only on solid state drives\n"
    "    \"-v 194,tempminmax,Temperature_Celsius\"\n"
    "  },\n"
    "  { \"$Switched off\", \"Maxtor 6Y.*\", \"\", \"\", \"-v 9,seconds\" },\n"
    "  { \"USB: Bridge; \", \"0x1234:0x5678\", \"\", \"\", \"-d sat\" },\n"
    "  { \"Test Family Old Firmware\",\n"
    "    \"TEST DISK (1|2)000\", // two sizes\n"
    "    \"OLD.*\",\n"
    "    \"This firmware \" \"loses data; update it\",\n"
    "    \"-v 9,halfminutes -F samsung\"\n"
    "  },\n"
    "  { \"Test Family\",\n"
    "    \"TEST DISK [0-9]+\",\n"
    "    \"\",\n"
    "    \"\",\n"
    "    \"-v 9,msec24hour32 -v 1,hex48,Error_Rate\"\n"
    "  },\n"
    "  { \"Maxtor DiamondMax Test\",\n"
    "    \"Maxtor 6Y(060|080|120)P0\",\n"
    "    \"\", \"\",\n"
    "    \"-v 9,minutes\"\n"
    "  },\n";

struct Parsed {
  DriveDatabase* database;
  std::string error;
};

Parsed Parse(const std::string& text, const char* name = "test.h") {
  char error[DatabaseErrorBytes] = "";
  DriveDatabase* database = ParseDriveDatabase(name, text.data(), text.size(), error);
  return {database, error};
}

AtaDriveSettings SettingsFor(const DriveDatabase* database, const char* model,
                             const char* firmware, DriveMedium medium = MediumUnknown) {
  AtaDriveSettings settings;
  SettingsForDrive(database, "test.h", model, firmware, medium, &settings);
  return settings;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(DriveDatabase, FirstMatchingEntryGivesFamilyWarningAndPresets) {
  Parsed p = Parse(kFixture);
  ASSERT_NE(p.database, nullptr) << p.error;
  EXPECT_EQ(DriveDatabaseEntries(p.database), 7);
  struct Case {
    const char* model;
    const char* firmware;
    const char* family;  // "" for none
    const char* warning;
    const char* name9;
    RawFormat format9;
  } cases[] = {
      {"TEST DISK 1000", "OLD2", "Test Family Old Firmware", "This firmware loses data; update it",
       "Power_On_Half_Minutes", FormatHalfMin2Hour},
      // Another firmware: the next entry.
      {"TEST DISK 1000", "NEW1", "Test Family", "", "Power_On_Hours", FormatMsec24Hour32},
      // Spaces around the texts are not part of them; the whole text must match.
      {"  TEST DISK 3000  ", "OLD2 ", "Test Family", "", "Power_On_Hours", FormatMsec24Hour32},
      {"TEST DISK 3000X", "OLD2", "", "", "Power_On_Hours", FormatRaw24Raw8},
      {"XTEST DISK 3000", "OLD2", "", "", "Power_On_Hours", FormatRaw24Raw8},
      // The switched-off entry comes first but is not used.
      {"Maxtor 6Y120P0", "YAR41BW0", "Maxtor DiamondMax Test", "", "Power_On_Minutes",
       FormatMin2Hour},
      // Neither the version line nor the defaults nor the bridge match a drive.
      {"-", "-", "", "", "Power_On_Hours", FormatRaw24Raw8},
      {"0x1234:0x5678", "", "", "", "Power_On_Hours", FormatRaw24Raw8},
  };
  for (const Case& c : cases) {
    AtaDriveSettings s = SettingsFor(p.database, c.model, c.firmware);
    EXPECT_EQ(s.matched, c.family[0] != '\0') << c.model;
    EXPECT_STREQ(s.family, c.family) << c.model;
    EXPECT_STREQ(s.warning, c.warning) << c.model;
    EXPECT_STREQ(s.attributes.id[9].name, c.name9) << c.model;
    EXPECT_EQ(s.attributes.id[9].format, c.format9) << c.model;
    const std::string source = c.family[0] ? std::string("Drive database: test.h, entry ") + c.family
                                           : "Drive database: test.h, no entry for this drive";
    EXPECT_EQ(s.source, source);
  }
  // The file's default entry stands for the common settings: an id it does
  // not name is unknown, its SSD setting holds for drives that do not say.
  AtaDriveSettings s = SettingsFor(p.database, "TEST DISK 1000", "NEW1");
  EXPECT_STREQ(s.attributes.id[1].name, "Error_Rate");
  EXPECT_STREQ(s.attributes.id[3].name, "Unknown_Attribute");
  EXPECT_STREQ(s.attributes.id[177].name, "Wear_Leveling_Count");
  // On a spinning drive the id of an SSD setting is named as smartctl does.
  EXPECT_STREQ(SettingsFor(p.database, "X", "", MediumHdd).attributes.id[177].name,
               "Unknown_HDD_Attribute");
  FreeDriveDatabase(p.database);
}

TEST(DriveDatabase, WithoutADatabaseCommonNamesAndTheUnitExceptions) {
  struct Case {
    const char* model;
    const char* name9;
    RawFormat format9;
    RawFormat format194;
  } cases[] = {
      {"Maxtor 6Y120P0", "Power_On_Minutes", FormatMin2Hour, FormatTempMinMax},
      {"Maxtor STM3500630AS", "Power_On_Hours", FormatRaw24Raw8, FormatTempMinMax},
      {"FUJITSU MHV2080AH", "Power_On_Seconds", FormatSec2Hour, FormatTempMinMax},
      {"SAMSUNG SV1204H", "Power_On_Half_Minutes", FormatHalfMin2Hour, FormatTemp10x},
      {"WDC WD20EARS-00MVWB0", "Power_On_Hours", FormatRaw24Raw8, FormatTempMinMax},
  };
  for (const Case& c : cases) {
    AtaDriveSettings s = SettingsFor(nullptr, c.model, "1");
    EXPECT_FALSE(s.matched);
    EXPECT_STREQ(s.source, "no drive database: common names");
    EXPECT_STREQ(s.attributes.id[9].name, c.name9) << c.model;
    EXPECT_EQ(s.attributes.id[9].format, c.format9) << c.model;
    EXPECT_EQ(s.attributes.id[194].format, c.format194) << c.model;
  }
}

// Zero bytes, in a string and after the entry.
const char kZeroBytes[] = "{ \"F\", \"M\0\", \"\", \"\", \"\" }, \0";

TEST(DriveDatabase, AFileThatCannotBeParsedIsNamedByItsLine) {
  const std::string entry = "{ \"F\", \"M\", \"\", \"\", \"\" },\n";
  struct Case {
    std::string text;
    int line;
    const char* what;
  } cases[] = {
      {entry + entry + "  this is no entry\n", 3, "an entry (\"{\") expected"},
      {entry + "{ \"F\", \"M\", \"\", \"\" },\n", 2, "a comma expected"},
      {entry + "{ \"F\", \"M\", \"\", \"\", 7 },\n", 2, "a string expected"},
      {entry + "{ \"F\", \"M\"\n \"\", \"\", \"\" },\n", 3, "a comma expected"},
      {"\n\n{ \"F\", \"M\", \"\", \"\", \"\", \"\" },\n", 3, "closing brace expected"},
      {"{ \"F\", \"M\", \"\", \"\", \"\" }\n{ \"F\", \"unclosed\n", 2, "a string that is not closed"},
      {"/* a comment\n that never ends\n", 1, "a comment that is not closed"},
      {entry + "{ \"F\", \"M\", \"\", \"\", \"\" ", 2, "closing brace expected"},
      {entry + "};\n", 2, "an entry (\"{\") expected"},
      {std::string(kZeroBytes, sizeof kZeroBytes - 1), 1, "an entry"},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.text, "bad.h");
    EXPECT_EQ(p.database, nullptr) << c.text;
    const std::string line = "Error: drive database bad.h, line " + std::to_string(c.line) + ": ";
    EXPECT_EQ(p.error.compare(0, line.size(), line), 0) << p.error << " for " << c.text;
    EXPECT_TRUE(Contains(p.error, c.what)) << p.error;
    FreeDriveDatabase(p.database);
  }
  // Comments, joined strings, commas after the last string and the last
  // entry, an empty file: all read.
  for (const char* text : {"", "// nothing\n/* at all */", "{\"F\",\"M\",\"\",\"\",\"\",},",
                           "{ \"F\" \"G\", \"M\" /* x */ \"N\", \"\", \"\", \"\" }"}) {
    Parsed p = Parse(text);
    EXPECT_NE(p.database, nullptr) << text << p.error;
    FreeDriveDatabase(p.database);
  }
  Parsed joined = Parse("{ \"F\" \"G\", \"M\" /* x */ \"N\\\\.\", \"\", \"\", \"\" }");
  ASSERT_NE(joined.database, nullptr);
  EXPECT_STREQ(DriveEntryAt(joined.database, 0).family, "FG");
  EXPECT_STREQ(DriveEntryAt(joined.database, 0).model, "MN\\.");
  FreeDriveDatabase(joined.database);
}

// What rules an entry out before its pattern is compiled: the texts, twelve
// characters at most, one of which begins every match.
TEST(DriveDatabase, LiteralTextsEveryMatchBeginsWith) {
  typedef std::vector<std::string> Texts;
  struct Case {
    const char* pattern;
    Texts beginnings;  // sorted; none: not known
  } cases[] = {
      {"Maxtor 6Y(060|080)P0", {"Maxtor 6Y060", "Maxtor 6Y080"}},
      {"ST3(20|40)", {"ST320", "ST340"}},
      {"SandForce 1st Ed\\.|ADATA SSD S(396|510)", {"ADATA SSD S3", "ADATA SSD S5", "SandForce 1s"}},
      {"(Maxtor|MAXTOR) 6", {"MAXTOR 6", "Maxtor 6"}},
      {"(Hitachi )?HDS7210", {"HDS7210", "Hitachi HDS7"}},
      {"(IBM-|Hitachi )?IC25(T060|N0[4321]0)ATC",
       {"Hitachi IC25", "IBM-IC25N010", "IBM-IC25N020", "IBM-IC25N030", "IBM-IC25N040",
        "IBM-IC25T060", "IC25N010ATC", "IC25N020ATC", "IC25N030ATC", "IC25N040ATC", "IC25T060ATC"}},
      {"^ST3500", {"ST3500"}},
      {"ST35.*", {"ST35"}},
      {"WD2?0", {"WD0", "WD20"}},
      {"WD[0-9]+", {"WD0", "WD1", "WD2", "WD3", "WD4", "WD5", "WD6", "WD7", "WD8", "WD9"}},
      {"AB+C", {"AB"}},  // one B at least
      {"AB{2}C", {"A"}},
      {"Ed\\.X", {"Ed.X"}},
      {"A\\dB", {"A"}},
      {"a[|]b|c", {"a|b", "c"}},
      {"((((x))))y", {"xy"}},
      {"(a|b)*c", {}},  // maybe none of them
      {"[^0-9]+", {}},
      {"[[:alpha:]]X", {}},
      {"A|.*", {}},  // one alternative says nothing
  };
  for (const Case& c : cases) EXPECT_EQ(PatternBeginnings(c.pattern), c.beginnings) << c.pattern;
  // Past the most worth telling apart, the texts stop where they were.
  const Texts many = PatternBeginnings("(0|1|2|3|4|5|6|7|8|9)(0|1|2|3|4|5|6|7|8|9)(0|1|2|3|4|5|6|7|8|9)");
  EXPECT_EQ(many.size(), 100u);
  for (const std::string& text : many) EXPECT_EQ(text.size(), 2u) << text;
}

// Hostile patterns neither crash nor hang: those too deep or too long are
// not compiled, the rest match in time bounded by text and pattern.
TEST(DriveDatabase, HostilePatternsMatchNothingOrQuickly) {
  EXPECT_FALSE(PatternCompiles(std::string(5000, '(').c_str()));
  EXPECT_FALSE(PatternCompiles((std::string(100, '(') + "a" + std::string(100, ')')).c_str()));
  EXPECT_FALSE(PatternCompiles("a(b"));
  EXPECT_FALSE(WholeTextMatches("[z-a]", "b"));
  EXPECT_TRUE(WholeTextMatches("(a*)*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"));
  EXPECT_FALSE(WholeTextMatches("(a*)*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
  EXPECT_FALSE(WholeTextMatches("(a|aa)*c", std::string(40, 'a').c_str()));
  // As long and as deep as a pattern is taken (the longest of Debian's is
  // 1,721 characters): compiled and matched within the stack.
  std::string alternatives;
  for (int i = 0; i < 2000; i++) alternatives += "a|";
  EXPECT_TRUE(WholeTextMatches((alternatives + "b").c_str(), "b"));
  EXPECT_TRUE(WholeTextMatches(std::string(4096, 'x').c_str(), std::string(4096, 'x').c_str()));
  EXPECT_TRUE(WholeTextMatches((std::string(64, '(') + "x" + std::string(64, ')')).c_str(), "x"));
  // Counted repetitions that would lay the pattern out past a thousand
  // times over are not compiled; Debian's go up to 54.
  EXPECT_FALSE(PatternCompiles("((a{100}){100}){100}"));
  EXPECT_FALSE(PatternCompiles("a{1001}"));
  EXPECT_FALSE(PatternCompiles("a{99999999999999999999}"));
  EXPECT_TRUE(WholeTextMatches("SD[A-Z0-9]{2}[0-9]{3}[GT]{1,2}-?1[A-Z0-9]{3}", "SDAB123G-1XYZ"));
  EXPECT_TRUE(WholeTextMatches("a{2,}b", "aaab"));
  // A back-reference, which the extended syntax has not, matches nothing in
  // either engine: one takes it as a pattern that does not compile, the
  // other's matcher refuses it.
  for (const char* pattern : {"(a)\\1", "(a)(b)\\2"})
    EXPECT_FALSE(WholeTextMatches(pattern, "aa")) << pattern;
  StdPattern* backReference = CompileStdPattern("(a)\\1");
  if (backReference) {
    EXPECT_FALSE(MatchesWhole(backReference, "aa"));
  }
  FreePattern(backReference);
  // A backslash in a bracket expression is a plain character, no reference.
  for (const char* pattern : {"[\\1]a", "[]\\1]a", "[[:digit:]\\1]a", "\\\\1", "(\\()1"})
    EXPECT_FALSE(PatternHasBackReference(pattern)) << pattern;
  for (const char* pattern : {"(a)\\1", "x[ab]\\9", "([)]\\1)"})
    EXPECT_TRUE(PatternHasBackReference(pattern)) << pattern;
#ifndef _WIN32
  EXPECT_TRUE(WholeTextMatches("[\\1]a", "\\a"));
  EXPECT_TRUE(WholeTextMatches("[\\1]a", "1a"));
#endif
}

// Every pattern of Debian's packaged database compiles, and matches the
// model and firmware texts of the real drives and of the test data exactly
// where the C library's own regcomp matches them; the literal text never
// rules out an entry that matches, and the first entry found is the first
// regcomp finds.
TEST(DriveDatabase, DebiansPatternsMatchAsTheCLibrarysRegcomp) {
  const char* path = DebianDriveDatabase();
  if (!path) GTEST_SKIP() << "no packaged drive database (install smartmontools)";
  char error[DatabaseErrorBytes];
  DriveDatabase* database = ReadDriveDatabase(path, error);
  ASSERT_NE(database, nullptr) << error;
  std::vector<std::string> models = {"DRVX SATA DISK", "DRVX IDE DISK", "QEMU HARDDISK",
                                     "TEST DISK 1000", "Maxtor 6Y120P0", ""};
  std::vector<std::string> firmwares = {"S1.0", "2.5+", ""};
  for (const std::string& name : RealDriveNames()) {
    char model[AtaTextBytes], firmware[AtaTextBytes], serial[AtaTextBytes];
    AtaIdentifyTexts(reinterpret_cast<const unsigned char*>(RealDriveBlock(name, "id.bin").data()),
                     model, firmware, serial);
    std::string m = model, f = firmware;
    m.erase(m.find_last_not_of(' ') + 1);
    f.erase(f.find_last_not_of(' ') + 1);
    models.push_back(m.substr(m.find_first_not_of(' ') == std::string::npos ? 0 : m.find_first_not_of(' ')));
    firmwares.push_back(f.substr(f.find_first_not_of(' ') == std::string::npos ? 0 : f.find_first_not_of(' ')));
  }
  int patterns = 0;
#ifndef _WIN32
  int matches = 0;
#endif
  for (int i = 0; i < DriveDatabaseEntries(database); i++) {
    const DriveEntryTexts e = DriveEntryAt(database, i);
    for (const char* pattern : {e.model, e.firmware}) {
      if (!pattern[0]) continue;
      patterns++;
      EXPECT_TRUE(PatternCompiles(pattern)) << "line " << e.line << ": " << pattern;
#ifndef _WIN32
      regex_t c;
      const std::string whole = std::string("^(") + pattern + ")$";
      ASSERT_EQ(regcomp(&c, whole.c_str(), REG_EXTENDED | REG_NOSUB), 0) << pattern;
      StdPattern* stdPattern = CompileStdPattern(pattern);
      ASSERT_NE(stdPattern, nullptr) << pattern;
      const std::vector<std::string> beginnings = PatternBeginnings(pattern);
      for (const std::vector<std::string>* texts : {&models, &firmwares}) {
        for (const std::string& text : *texts) {
          const bool expected = regexec(&c, text.c_str(), 0, nullptr, 0) == 0;
          matches += expected;
          EXPECT_EQ(WholeTextMatches(pattern, text.c_str()), expected)
              << "line " << e.line << ": " << pattern << " on \"" << text << "\"";
          // The Windows build's engine, held to the same answers here.
          EXPECT_EQ(MatchesWhole(stdPattern, text.c_str()), expected)
              << "std::regex, line " << e.line << ": " << pattern << " on \"" << text << "\"";
          if (expected && !beginnings.empty()) {
            bool begins = false;
            for (const std::string& b : beginnings) begins = begins || text.rfind(b, 0) == 0;
            EXPECT_TRUE(begins) << "line " << e.line << ": " << pattern << " on " << text;
          }
        }
      }
      regfree(&c);
      FreePattern(stdPattern);
#endif
    }
  }
  EXPECT_GT(patterns, 700);
#ifndef _WIN32
  EXPECT_GT(matches, 0);
  // The first entry each real drive matches, found both ways.
  for (size_t m = 0; m < models.size(); m++) {
    const std::string& firmware = m < 6 ? firmwares[m % 3] : firmwares[m - 3];
    int expected = -1;
    for (int i = 0; i < DriveDatabaseEntries(database) && expected < 0; i++) {
      const DriveEntryTexts e = DriveEntryAt(database, i);
      const std::string family = e.family;
      if (family == "DEFAULT" || family.rfind("VERSION:", 0) == 0 || family.rfind("$", 0) == 0 ||
          family.rfind("USB:", 0) == 0)
        continue;
      regex_t model, fw;
      regcomp(&model, (std::string("^(") + e.model + ")$").c_str(), REG_EXTENDED | REG_NOSUB);
      bool hit = regexec(&model, models[m].c_str(), 0, nullptr, 0) == 0;
      regfree(&model);
      if (hit && e.firmware[0]) {
        regcomp(&fw, (std::string("^(") + e.firmware + ")$").c_str(), REG_EXTENDED | REG_NOSUB);
        hit = regexec(&fw, firmware.c_str(), 0, nullptr, 0) == 0;
        regfree(&fw);
      }
      if (hit) expected = i;
    }
    EXPECT_EQ(MatchDriveEntry(database, models[m].c_str(), firmware.c_str()), expected)
        << models[m];
  }
#endif
  FreeDriveDatabase(database);
}

// ---- whole runs ----

namespace {

void PutDrive(const char* name) {
  WriteWholeFile("id.bin", RealDriveBlock(name, "id.bin"));
  WriteWholeFile("smart.bin", RealDriveBlock(name, "smart.bin"));
}

std::string RunWithErrors(const std::vector<std::string>& arguments, int* status, std::string* errors) {
  std::string out;
  *errors = CaptureErrors([&] { out = RunToolCapture(arguments, "", status); });
  return out;
}

}  // namespace

TEST(DriveDatabaseRun, DetailsWithTheDatabaseNamedOrFoundOrRefused) {
  WorkingFolder folder;
  PutDrive("Maxtor_6Y120P0");
  WriteWholeFile("fixture.h", kFixture);
  struct Case {
    std::vector<std::string> arguments;
    const char* source;
    const char* hours;  // the row of id 9
  } cases[] = {
      {{"fy", "--details", "--drivedb", "fixture.h"},
       "Drive database: fixture.h, entry Maxtor DiamondMax Test\n",
       "  9 Power_On_Minutes        old-age   214   214   - 481h+10m\n"},
      {{"fy", "--drivedb=fixture.h", "--details"},
       "Drive database: fixture.h, entry Maxtor DiamondMax Test\n",
       "  9 Power_On_Minutes        old-age   214   214   - 481h+10m\n"},
      // None: the common names, with the unit exception for Maxtor's minutes.
      {{"fy", "--details", "--no-drivedb"}, "no drive database: common names\n",
       "  9 Power_On_Minutes        old-age   214   214   - 481h+10m\n"},
  };
  for (const Case& c : cases) {
    int status;
    std::string errors;
    const std::string out = RunWithErrors(c.arguments, &status, &errors);
    EXPECT_EQ(status, 4) << out;  // WARNING: 1783 reallocated sectors
    EXPECT_TRUE(Contains(out, std::string("\nSmart:\n") + c.source)) << out;
    EXPECT_TRUE(Contains(out, c.hours)) << out;
    EXPECT_TRUE(Contains(out, "Power on hours       : 481\n")) << out;
    EXPECT_TRUE(Contains(out, "  5 Reallocated_Sector_Ct   pre-fail   77     1   - 1783\n")) << out;
    EXPECT_EQ(errors, "");
  }
  // Found in the places a run looks, the first that holds a file.
  const std::string here = folder.path() + "/fixture.h";
  const char* const places[] = {"/nonexistent/drivedb.h", here.c_str(), NULL};
  DriveDatabasePlaces = places;
  int status;
  std::string errors;
  std::string out = RunWithErrors({"fy", "--details"}, &status, &errors);
  EXPECT_TRUE(Contains(out, "\nSmart:\nDrive database: " + here + ", entry Maxtor")) << out;
  // A found file that cannot be parsed is said on standard error and the
  // common names serve; the plain run never reads it.
  WriteWholeFile("fixture.h", std::string(kFixture) + "\n  garbage\n");
  out = RunWithErrors({"fy", "--details"}, &status, &errors);
  EXPECT_EQ(status, 4);
  EXPECT_TRUE(Contains(out, "\nSmart:\nno drive database: common names\n")) << out;
  const int garbageLine = static_cast<int>(std::count(kFixture, kFixture + sizeof kFixture, '\n')) + 2;
  EXPECT_EQ(errors, "drive database " + here + ", line " + std::to_string(garbageLine) +
                        ": an entry (\"{\") expected\n");
  const std::string plain = RunWithErrors({"fy"}, &status, &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(plain, ReadWholeFile(std::string(DREVIX_SOURCE_DIR) +
                                 "/tests/realdata_expected/Maxtor_6Y120P0.txt"));
}

TEST(DriveDatabaseRun, ANamedFileThatCannotBeReadOrParsedEndsTheRun) {
  WorkingFolder folder;
  PutDrive("Maxtor_6Y120P0");
  WriteWholeFile("bad.h", "{ \"F\", \"M\", \"\", \"\", \"\" },\n{ \"F\"\n");
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"fy", "--details", "--drivedb", "bad.h"},
       "Error: drive database bad.h, line 2: a comma expected between the entry's strings\n"},
      {{"fy", "--details", "--drivedb=missing.h"},
       "Error: drive database missing.h cannot be read: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    int status;
    std::string errors;
    const std::string out = RunWithErrors(c.arguments, &status, &errors);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, std::string("Drevix v0.6a by Halvorsk\n") + c.message);
    EXPECT_FALSE(FileExists("drevix.txt"));
    // With --json the document carries the line.
    std::vector<std::string> json = c.arguments;
    json[1] = "--json";
    const std::string document = RunWithErrors(json, &status, &errors);
    EXPECT_EQ(status, 2);
    std::string message = c.message;
    message.pop_back();
    EXPECT_TRUE(Contains(document, "\"messages\": [\n      \"" + message + "\"")) << document;
  }
  // --drivedb without its FILE.
  int status;
  std::string errors;
  const std::string out = RunWithErrors({"fy", "--details", "--drivedb"}, &status, &errors);
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(Contains(out, "Error: --drivedb needs a FILE\n\nUsage:")) << out;
  EXPECT_TRUE(Contains(RunWithErrors({"--no-drivedb=x"}, &status, &errors), "Error: unknown option --no-drivedb=x"));
}

TEST(DriveDatabaseRun, JsonCarriesFamilyWarningAndTheDecodedFigures) {
  WorkingFolder folder;
  PutDrive("Maxtor_6Y120P0");
  std::string fixture = kFixture;
  const std::string plain = "\"Maxtor 6Y(060|080|120)P0\",\n    \"\", \"\",";
  fixture.replace(fixture.find(plain), plain.size(),
                  "\"Maxtor 6Y(060|080|120)P0\",\n    \"\", \"Known \\\"fault\\\"\",");
  WriteWholeFile("fixture.h", fixture);
  int status;
  std::string errors;
  const std::string out = RunWithErrors({"fy", "--json", "--drivedb", "fixture.h"}, &status, &errors);
  EXPECT_TRUE(Contains(out, "  \"model_family\": \"Maxtor DiamondMax Test\",\n"
                            "  \"model_name\": \"Maxtor 6Y120P0\",\n")) << out;
  EXPECT_TRUE(Contains(out, "        \"id\": 9,\n        \"name\": \"Power_On_Minutes\",")) << out;
  EXPECT_TRUE(Contains(out, "          \"value\": 28870,\n          \"string\": \"481h+10m\"")) << out;
  EXPECT_TRUE(Contains(out, "  \"power_on_time\": {\n    \"hours\": 481,\n    \"minutes\": 10\n  },"))
      << out;
  EXPECT_TRUE(Contains(out, "  \"temperature\": {\n    \"current\": 36\n  },")) << out;
  EXPECT_TRUE(Contains(out, "    \"drive_warning\": \"Known \\\"fault\\\"\",\n")) << out;
  // The detailed view says the warning on standard error.
  RunWithErrors({"fy", "--details", "--drivedb", "fixture.h"}, &status, &errors);
  EXPECT_EQ(errors, "Warning from the drive database: Known \"fault\"\n");
}
