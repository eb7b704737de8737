// The attribute facts: every raw format's text as smartctl 7.3 prints it,
// byte orders, the figures the summary and the JSON document take (and the
// sizes they refuse), the presets a database entry gives, and the common
// settings against Debian's packaged database.
#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "stages/ata_health.h"
#include "stages/attribute_facts.h"
#include "stages/drive_database.h"
#include "tests/test_support.h"

namespace {

AttributeSetting Setting(RawFormat format, const char* order = "", bool common = false) {
  AttributeSetting s;
  snprintf(s.name, sizeof s.name, "X");
  s.format = format;
  snprintf(s.byteOrder, sizeof s.byteOrder, "%s", order);
  s.common = common;
  return s;
}

AtaAttribute Attribute(int id, uint64_t raw, unsigned reserved = 0, int value = 100,
                       int worst = 100) {
  return AtaAttribute{id, 0x32, value, worst, NoThreshold, raw, reserved};
}

AttributeSettings Defaults(DriveMedium medium = MediumUnknown) {
  AttributeSettings settings;
  DefaultAttributeSettings(medium, &settings);
  return settings;
}

}  // namespace

// Each expected text is what smartctl 7.3 printed as raw.string for the
// same entry bytes and the same -v ID,FORMAT[:BYTEORDER] (its SMART READ
// DATA answered from a block of these entries).
TEST(RawFormats, TextAsSmartctlPrintsIt) {
  struct Case {
    RawFormat format;
    const char* order;
    uint64_t raw;
    unsigned reserved;
    int value, worst;
    const char* text;
  } cases[] = {
      {FormatRaw8, "", 0x0605040302a1ull, 0, 100, 90, "6 5 4 3 2 161"},
      {FormatRaw16, "", 0x0605040302a1ull, 0, 100, 90, "1541 1027 673"},
      {FormatRaw48, "", 0x1234567890abull, 0, 106, 96, "20015998341291"},
      {FormatHex48, "", 0x1a2b, 0x77, 101, 91, "0x000000001a2b"},
      {FormatRaw56, "", 0x1a2b, 0x77, 101, 91, "33495522228574763"},
      {FormatHex56, "", 0xff00003cull, 0x77, 103, 93, "0x770000ff00003c"},
      {FormatRaw64, "", 0x0605040302a1ull, 0, 100, 90, "433757350086662756"},
      {FormatHex64, "", 0xffffffffffffull, 0, 110, 100, "0xffffffffffff646e"},
      {FormatRaw16Raw16, "", 0x0605040302a1ull, 0, 100, 90, "673 (1541 1027)"},
      {FormatRaw16Raw16, "", 0x1e240, 0x77, 113, 103, "57920 (0 1)"},
      {FormatRaw16Raw16, "", 0x1a2b, 0x77, 101, 91, "6699"},
      {FormatRaw16Avg16, "", 0x0605040302a1ull, 0, 100, 90, "673 (Average 1027)"},
      {FormatRaw16Avg16, "", 0x000a00000123ull, 0x77, 107, 97, "291"},
      {FormatRaw24Raw8, "", 0x0605040302a1ull, 0, 100, 90, "197281 (6 5 4)"},
      {FormatRaw24Raw8, "", 0xe0fa1, 0x77, 109, 99, "921505"},
      {FormatRaw24Raw24, "", 0x0605040302a1ull, 0, 100, 90, "394500/197281"},
      {FormatRaw24Raw32, "", 0x0605040302a1ull, 0, 100, 90, "1541/67306145"},
      {FormatRaw24Raw32, "", 0x1a2b, 0x77, 101, 91, "7798784/6699"},
      {FormatSec2Hour, "", 0xffffffffffffull, 0, 110, 100, "78187493530h+44m+15s"},
      {FormatSec2Hour, "", 0x3c, 0, 102, 92, "0h+01m+00s"},
      {FormatMin2Hour, "", 0x0605040302a1ull, 0, 100, 90, "1121769h+05m (1541)"},
      {FormatMin2Hour, "", 0x3c, 0, 102, 92, "1h+00m"},
      {FormatMin2Hour, "", 28870, 0, 214, 214, "481h+10m"},
      {FormatHalfMin2Hour, "", 0x3c, 0, 102, 92, "0h+30m"},
      {FormatHalfMin2Hour, "", 123456, 0, 112, 102, "1028h+48m"},
      {FormatMsec24Hour32, "", 0x1a2b, 0x77, 101, 91, "6699h+129m+58.784s"},
      {FormatMsec24Hour32, "", 0x0605040302a1ull, 0, 100, 90, "67306145h+00m+01.541s"},
      {FormatTemp10x, "", 0x0605040302a1ull, 0, 100, 90, "67.3"},
      {FormatTemp10x, "", 0, 0, 100, 90, "0.0"},
      // Temperatures: alone, with the lowest and highest in each layout a
      // drive uses, and the layouts refused (out of range, the current
      // value outside them, a highest below 40 with a count over the limit).
      {FormatTempMinMax, "", 0x3c, 0, 100, 90, "60"},
      {FormatTempMinMax, "", 0xff, 0, 100, 90, "-1"},
      {FormatTempMinMax, "", 0x001400320024ull, 0, 100, 90, "36 (Min/Max 20/50)"},
      {FormatTempMinMax, "", 0x003200140024ull, 0, 100, 90, "36 (Min/Max 20/50)"},
      {FormatTempMinMax, "", 0x42252eull, 0, 100, 90, "46 (Min/Max 37/66)"},
      {FormatTempMinMax, "", 0x4b320043ull, 0, 100, 90, "67 (Min/Max 50/75)"},
      {FormatTempMinMax, "", 0x01024b0c0021ull, 0, 100, 90, "33 (Min/Max 12/75 #258)"},
      {FormatTempMinMax, "", 0x000014f6fffbull, 0, 100, 90, "-5 (Min/Max -10/20)"},
      {FormatTempMinMax, "", 0x00012814001eull, 0, 100, 90, "30 (Min/Max 20/40 #1)"},
      {FormatTempMinMax, "", 0x00012614001eull, 0, 100, 90, "30 (0 1 38 20 0)"},
      {FormatTempMinMax, "", 0x00790014001eull, 0, 100, 90, "30 (0 121 0 20 0)"},
      {FormatTempMinMax, "", 0x1234567890abull, 0, 106, 96, "171 (18 52 86 120 144)"},
      {FormatTempMinMax, "", 0x140, 0, 114, 104, "64 (0 0 0 0 1)"},
      // Byte orders, as database entries give them.
      {FormatRaw48, "012345", 0x2b26, 0, 205, 205, "41966125449216"},
      {FormatRaw8, "z54z10", 0x1294, 0, 251, 251, "0 0 0 0 18 148"},
      {FormatRaw24Raw32, "04321", 0xf163, 0, 252, 238, "99/241"},
      {FormatRaw24Raw24, "w01z23", 0x08d8, 0, 248, 248, "16308232/0"},
      {FormatHex64, "w012345r", 0x8867, 0, 253, 251, "0xfb67880000000000"},
  };
  for (const Case& c : cases) {
    DecodedRaw d;
    DecodeRaw(Setting(c.format, c.order), Attribute(1, c.raw, c.reserved, c.value, c.worst), &d);
    EXPECT_STREQ(d.text, c.text) << RawFormatName(c.format) << ":" << c.order << " raw 0x"
                                 << std::hex << c.raw;
  }
}

// The power on time, the power cycles and the temperature the summary and
// the JSON document show, and the sizes smartctl refuses to take as one.
TEST(RawFormats, FiguresAndTheSizesTakenForThem) {
  struct Case {
    int id;
    RawFormat format;
    uint64_t raw;
    bool hasTime;
    uint64_t hours;
    bool hasMinutes;
    unsigned minutes;
  } times[] = {
      {9, FormatRaw48, 0xffffff, true, 0xffffff, false, 0},
      {9, FormatRaw48, 0x1000000, false, 0, false, 0},
      {9, FormatRaw24Raw8, 0xa0005, true, 655365, false, 0},  // the whole value
      {9, FormatRaw16Raw16, 0xa0005, true, 655365, false, 0},
      {9, FormatMin2Hour, 28870, true, 481, true, 10},
      {9, FormatMin2Hour, 0x1000000, true, 279620, true, 16},
      {9, FormatMin2Hour, 0x1000000ffull, false, 0, false, 0},
      {9, FormatSec2Hour, 0xa0005, true, 182, true, 2},
      {9, FormatHalfMin2Hour, 0xffffff, true, 139810, true, 7},
      {9, FormatMsec24Hour32, 0xa1234, true, 660020, true, 0},
      {9, FormatRaw8, 0xa0005, false, 0, false, 0},
      // raw64 counts too: the raw value above worst and value (1 and 1).
      {9, FormatRaw64, 5, true, 327937, false, 0},
      {9, FormatRaw56, 5, false, 0, false, 0},
      {9, FormatHex48, 0xa0005, false, 0, false, 0},
  };
  for (const Case& c : times) {
    DecodedRaw d;
    DecodeRaw(Setting(c.format), Attribute(c.id, c.raw, 0, 1, 1), &d);
    EXPECT_EQ(d.hasTime, c.hasTime) << RawFormatName(c.format) << " 0x" << std::hex << c.raw;
    if (!c.hasTime) continue;
    EXPECT_EQ(d.hours, c.hours) << RawFormatName(c.format);
    EXPECT_EQ(d.hasMinutes, c.hasMinutes) << RawFormatName(c.format);
    if (c.hasMinutes) {
      EXPECT_EQ(d.minutes, c.minutes) << RawFormatName(c.format);
    }
  }
  struct Temperature {
    RawFormat format;
    uint64_t raw;
    bool has;
    int celsius;
  } temperatures[] = {
      {FormatTempMinMax, 0x7f, true, 127},  {FormatTempMinMax, 1, true, 1},
      {FormatTempMinMax, 0, false, 0},      {FormatTempMinMax, 0x80, false, 0},
      {FormatTempMinMax, 0x4e2, false, 0},  {FormatTemp10x, 0x7f, true, 13},
      {FormatTemp10x, 0xff, true, 26},      {FormatTemp10x, 1250, true, 125},
      {FormatTemp10x, 1275, false, 0},      {FormatTemp10x, 1, false, 0},
      {FormatRaw48, 0x24, false, 0},
  };
  for (const Temperature& t : temperatures) {
    DecodedRaw d;
    DecodeRaw(Setting(t.format), Attribute(194, t.raw), &d);
    EXPECT_EQ(d.hasCelsius, t.has) << RawFormatName(t.format) << " " << t.raw;
    if (t.has) {
      EXPECT_EQ(d.celsius, t.celsius) << RawFormatName(t.format) << " " << t.raw;
    }
  }
  // The common raw24(raw8) of id 9 (no entry gave it) is read from the low
  // 32 bits, as smartctl reads its default: bytes 4 and 5 do not count,
  // byte 3 does (smartctl 7.3 over the same bytes).
  struct Common {
    uint64_t raw;
    bool hasTime;
    uint64_t hours;
  } commons[] = {
      {0x000100012345ull, true, 74565}, {0xFF0000012345ull, true, 74565},
      {0x000100000000ull, true, 0},     {0x000001012345ull, false, 0},
  };
  for (const Common& c : commons) {
    DecodedRaw d;
    DecodeRaw(Setting(FormatRaw24Raw8, "", true), Attribute(9, c.raw), &d);
    EXPECT_EQ(d.hasTime, c.hasTime) << std::hex << c.raw;
    EXPECT_EQ(d.hours, c.hasTime ? c.hours : d.hours) << std::hex << c.raw;
    // Given by an entry, the whole value counts, and is too large.
    DecodeRaw(Setting(FormatRaw24Raw8), Attribute(9, c.raw), &d);
    EXPECT_EQ(d.hasTime, c.raw <= 0xFFFFFF) << std::hex << c.raw;
  }
  // A count: the whole value of a count format, up to FFFFFFh.
  DecodedRaw d;
  DecodeRaw(Setting(FormatRaw48), Attribute(12, 0xffffff), &d);
  EXPECT_TRUE(d.isCount);
  DecodeRaw(Setting(FormatRaw48), Attribute(12, 0x1000000), &d);
  EXPECT_FALSE(d.isCount);
  DecodeRaw(Setting(FormatMin2Hour), Attribute(12, 5), &d);
  EXPECT_FALSE(d.isCount);
  // The sector count the verdict reads: the first word of raw16(raw16).
  DecodeRaw(Setting(FormatRaw16Raw16), Attribute(5, 0x00050001), &d);
  EXPECT_EQ(d.count, 1u);
}

TEST(AttributePresets, NamesFormatsRestrictionsAndOldForms) {
  AttributeSettings s = Defaults(MediumHdd);
  ASSERT_TRUE(ApplyAttributePresets(
      "-v 9,minutes -v 1,hex48 -v 5,raw48:012345,Retired_Block_Count "
      "-v 177,raw48,Wear_Range_Delta,SSD -v 193,raw24/raw24,Load_Unload,HDD "
      "-F samsung -v 194,10xCelsius",
      MediumHdd, &s));
  EXPECT_STREQ(s.id[9].name, "Power_On_Minutes");
  EXPECT_EQ(s.id[9].format, FormatMin2Hour);
  // No name given: the name stays.
  EXPECT_STREQ(s.id[1].name, "Raw_Read_Error_Rate");
  EXPECT_EQ(s.id[1].format, FormatHex48);
  EXPECT_STREQ(s.id[5].name, "Retired_Block_Count");
  EXPECT_STREQ(s.id[5].byteOrder, "012345");
  // An SSD setting on a spinning drive leaves the id unknown there, as
  // smartctl names it; an HDD one is taken.
  EXPECT_STREQ(s.id[177].name, "Unknown_HDD_Attribute");
  EXPECT_STREQ(Defaults(MediumSsd).id[10].name, "Unknown_SSD_Attribute");
  EXPECT_STREQ(Defaults(MediumSsd).id[14].name, "Unknown_Attribute");
  EXPECT_STREQ(s.id[193].name, "Load_Unload");
  EXPECT_STREQ(s.id[194].name, "Temperature_Celsius_x10");
  EXPECT_EQ(s.id[194].format, FormatTemp10x);
  // A drive that does not say its kind takes both.
  AttributeSettings unknown = Defaults();
  ASSERT_TRUE(ApplyAttributePresets("-v 177,raw48,Wear_Range_Delta,SSD", MediumUnknown, &unknown));
  EXPECT_STREQ(unknown.id[177].name, "Wear_Range_Delta");
  // N: every id.
  AttributeSettings all = Defaults();
  ASSERT_TRUE(ApplyAttributePresets("-v N,raw8", MediumUnknown, &all));
  for (int id = 1; id < 256; id++) EXPECT_EQ(all.id[id].format, FormatRaw8) << id;
  // Malformed: nothing applied.
  const char* const malformed[] = {
      "-v 9,minutes -v 5,raw49",  "-v 0,raw48",     "-v 256,raw48",
      "-v 5,raw48,,SSD",          "-v 5,raw48,A,XYZ", "-v 5,raw48:01234567q",
      "-v 5",                     "-x 5,raw48",     "-v 5,raw48,Name With Spaces",
      "-v 12,minutes",            "-v 5,raw48:",    "-v 5,raw48:012345678",
  };
  for (const char* presets : malformed) {
    AttributeSettings t = Defaults();
    EXPECT_FALSE(ApplyAttributePresets(presets, MediumUnknown, &t)) << presets;
    EXPECT_STREQ(t.id[9].name, "Power_On_Hours") << presets;
    EXPECT_EQ(t.id[5].format, FormatRaw16Raw16) << presets;
  }
}

TEST(AttributeFacts, RolesAndMedium) {
  EXPECT_EQ(AttributeRoleOf(5), RoleSectorCount);
  EXPECT_STREQ(SectorCountLabel(197), "pending sectors");
  EXPECT_EQ(AttributeRoleOf(9), RolePowerOnTime);
  EXPECT_EQ(AttributeRoleOf(12), RolePowerCycles);
  EXPECT_EQ(AttributeRoleOf(194), RoleTemperature);
  EXPECT_EQ(AttributeRoleOf(1), RoleNone);
  EXPECT_EQ(SectorCountLabel(1), nullptr);
  unsigned char identify[512] = {0};
  EXPECT_EQ(MediumOfIdentify(identify), MediumUnknown);
  identify[434] = 1;
  EXPECT_EQ(MediumOfIdentify(identify), MediumSsd);
  identify[434] = 0x10;
  identify[435] = 0x0E;  // 3600 rpm
  EXPECT_EQ(MediumOfIdentify(identify), MediumHdd);
  identify[434] = 0xFF;
  identify[435] = 0xFF;
  EXPECT_EQ(MediumOfIdentify(identify), MediumUnknown);
}

// The common settings are the default entry of the database smartmontools
// installs: read from Debian's copy, its names and formats for each kind of
// drive equal the table's.
TEST(AttributeFacts, CommonSettingsEqualDebiansDefaultEntry) {
  const char* path = DebianDriveDatabase();
  if (!path) GTEST_SKIP() << "no packaged drive database (install smartmontools)";
  char error[DatabaseErrorBytes];
  DriveDatabase* database = ReadDriveDatabase(path, error);
  ASSERT_NE(database, nullptr) << error;
  const char* presets = nullptr;
  for (int i = 0; i < DriveDatabaseEntries(database); i++)
    if (strcmp(DriveEntryAt(database, i).family, "DEFAULT") == 0)
      presets = DriveEntryAt(database, i).presets;
  ASSERT_NE(presets, nullptr);
  for (DriveMedium medium : {MediumUnknown, MediumHdd, MediumSsd}) {
    AttributeSettings fromFile;
    for (AttributeSetting& s : fromFile.id) s = Setting(FormatRaw48);
    for (AttributeSetting& s : fromFile.id) snprintf(s.name, sizeof s.name, "Unknown_Attribute");
    ASSERT_TRUE(ApplyAttributePresets(presets, medium, &fromFile));
    AttributeSettings table = Defaults(medium);
    for (int id = 1; id < 256; id++) {
      EXPECT_STREQ(table.id[id].name, fromFile.id[id].name) << id << " medium " << medium;
      EXPECT_EQ(table.id[id].format, fromFile.id[id].format) << id << " medium " << medium;
    }
  }
  FreeDriveDatabase(database);
}
