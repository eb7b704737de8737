#include "stages/attribute_facts.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/little_endian.h"

namespace {

const char* const kRawFormatNames[RawFormatCount] = {
    "raw8",         "raw16",        "raw48",        "hex48",        "raw56",
    "hex56",        "raw64",        "hex64",        "raw16(raw16)", "raw16(avg16)",
    "raw24(raw8)",  "raw24/raw24",  "raw24/raw32",  "sec2hour",     "min2hour",
    "halfmin2hour", "msec24hour32", "tempminmax",   "temp10x"};

// The bytes each format reads when no byte order is given: the 48-bit raw
// value, with the reserved byte for the 56-bit ones, with worst and value
// below it for the 64-bit ones.
const char kOrder48[] = "543210";
const char kOrder56[] = "r543210";
const char kOrder64[] = "543210wv";
const char* const kDefaultOrders[RawFormatCount] = {
    kOrder48, kOrder48, kOrder48, kOrder48, kOrder56, kOrder56, kOrder64,
    kOrder64, kOrder48, kOrder48, kOrder48, kOrder48, kOrder56, kOrder48,
    kOrder48, kOrder48, kOrder56, kOrder48, kOrder48};

const char kUnknownName[] = "Unknown_Attribute";
// The name of an id whose setting is for the other kind of drive, by the
// kind this drive is.
const char* const kUnknownOfMedium[] = {kUnknownName, "Unknown_HDD_Attribute",
                                        "Unknown_SSD_Attribute"};

// One row per id with a common meaning: the name and format every drive
// gets unless its database entry says otherwise, the kind of drive the
// name holds for, and what the verdict and the summary lines read from it.
struct AttributeFact {
  int id;
  const char* name;
  RawFormat format;
  DriveMedium only;  // MediumUnknown: every drive
  AttributeRole role;
  const char* sectorLabel;
};
const AttributeFact kAttributeFacts[] = {
    {1, "Raw_Read_Error_Rate", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {2, "Throughput_Performance", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {3, "Spin_Up_Time", FormatRaw16Avg16, MediumUnknown, RoleNone, NULL},
    {4, "Start_Stop_Count", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {5, "Reallocated_Sector_Ct", FormatRaw16Raw16, MediumUnknown, RoleSectorCount,
     "reallocated sectors"},
    {6, "Read_Channel_Margin", FormatRaw48, MediumHdd, RoleNone, NULL},
    {7, "Seek_Error_Rate", FormatRaw48, MediumHdd, RoleNone, NULL},
    {8, "Seek_Time_Performance", FormatRaw48, MediumHdd, RoleNone, NULL},
    {9, "Power_On_Hours", FormatRaw24Raw8, MediumUnknown, RolePowerOnTime, NULL},
    {10, "Spin_Retry_Count", FormatRaw48, MediumHdd, RoleNone, NULL},
    {11, "Calibration_Retry_Count", FormatRaw48, MediumHdd, RoleNone, NULL},
    {12, "Power_Cycle_Count", FormatRaw48, MediumUnknown, RolePowerCycles, NULL},
    {13, "Read_Soft_Error_Rate", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {175, "Program_Fail_Count_Chip", FormatRaw48, MediumSsd, RoleNone, NULL},
    {176, "Erase_Fail_Count_Chip", FormatRaw48, MediumSsd, RoleNone, NULL},
    {177, "Wear_Leveling_Count", FormatRaw48, MediumSsd, RoleNone, NULL},
    {178, "Used_Rsvd_Blk_Cnt_Chip", FormatRaw48, MediumSsd, RoleNone, NULL},
    {179, "Used_Rsvd_Blk_Cnt_Tot", FormatRaw48, MediumSsd, RoleNone, NULL},
    {180, "Unused_Rsvd_Blk_Cnt_Tot", FormatRaw48, MediumSsd, RoleNone, NULL},
    {181, "Program_Fail_Cnt_Total", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {182, "Erase_Fail_Count_Total", FormatRaw48, MediumSsd, RoleNone, NULL},
    {183, "Runtime_Bad_Block", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {184, "End-to-End_Error", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {187, "Reported_Uncorrect", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {188, "Command_Timeout", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {189, "High_Fly_Writes", FormatRaw48, MediumHdd, RoleNone, NULL},
    {190, "Airflow_Temperature_Cel", FormatTempMinMax, MediumUnknown, RoleTemperature, NULL},
    {191, "G-Sense_Error_Rate", FormatRaw48, MediumHdd, RoleNone, NULL},
    {192, "Power-Off_Retract_Count", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {193, "Load_Cycle_Count", FormatRaw48, MediumHdd, RoleNone, NULL},
    {194, "Temperature_Celsius", FormatTempMinMax, MediumUnknown, RoleTemperature, NULL},
    {195, "Hardware_ECC_Recovered", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {196, "Reallocated_Event_Count", FormatRaw16Raw16, MediumUnknown, RoleNone, NULL},
    {197, "Current_Pending_Sector", FormatRaw48, MediumUnknown, RoleSectorCount,
     "pending sectors"},
    {198, "Offline_Uncorrectable", FormatRaw48, MediumUnknown, RoleSectorCount,
     "offline uncorrectable sectors"},
    {199, "UDMA_CRC_Error_Count", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {200, "Multi_Zone_Error_Rate", FormatRaw48, MediumHdd, RoleNone, NULL},
    {201, "Soft_Read_Error_Rate", FormatRaw48, MediumHdd, RoleNone, NULL},
    {202, "Data_Address_Mark_Errs", FormatRaw48, MediumHdd, RoleNone, NULL},
    {203, "Run_Out_Cancel", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {204, "Soft_ECC_Correction", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {205, "Thermal_Asperity_Rate", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {206, "Flying_Height", FormatRaw48, MediumHdd, RoleNone, NULL},
    {207, "Spin_High_Current", FormatRaw48, MediumHdd, RoleNone, NULL},
    {208, "Spin_Buzz", FormatRaw48, MediumHdd, RoleNone, NULL},
    {209, "Offline_Seek_Performnce", FormatRaw48, MediumHdd, RoleNone, NULL},
    {220, "Disk_Shift", FormatRaw48, MediumHdd, RoleNone, NULL},
    {221, "G-Sense_Error_Rate", FormatRaw48, MediumHdd, RoleNone, NULL},
    {222, "Loaded_Hours", FormatRaw48, MediumHdd, RoleNone, NULL},
    {223, "Load_Retry_Count", FormatRaw48, MediumHdd, RoleNone, NULL},
    {224, "Load_Friction", FormatRaw48, MediumHdd, RoleNone, NULL},
    {225, "Load_Cycle_Count", FormatRaw48, MediumHdd, RoleNone, NULL},
    {226, "Load-in_Time", FormatRaw48, MediumHdd, RoleNone, NULL},
    {227, "Torq-amp_Count", FormatRaw48, MediumHdd, RoleNone, NULL},
    {228, "Power-off_Retract_Count", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {230, "Head_Amplitude", FormatRaw48, MediumHdd, RoleNone, NULL},
    {231, "Temperature_Celsius", FormatRaw48, MediumHdd, RoleNone, NULL},
    {232, "Available_Reservd_Space", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {233, "Media_Wearout_Indicator", FormatRaw48, MediumSsd, RoleNone, NULL},
    {240, "Head_Flying_Hours", FormatRaw24Raw8, MediumHdd, RoleNone, NULL},
    {241, "Total_LBAs_Written", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {242, "Total_LBAs_Read", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {250, "Read_Error_Retry_Rate", FormatRaw48, MediumUnknown, RoleNone, NULL},
    {254, "Free_Fall_Sensor", FormatRaw48, MediumHdd, RoleNone, NULL},
};

const AttributeFact* FactOf(int id) {
  for (const AttributeFact& fact : kAttributeFacts)
    if (fact.id == id) return &fact;
  return NULL;
}

// A setting restricted to one kind holds for that kind and for drives that
// do not say which they are.
bool FitsMedium(DriveMedium only, DriveMedium medium) {
  return only == MediumUnknown || medium == MediumUnknown || only == medium;
}

void SetSetting(AttributeSetting* setting, const char* name, RawFormat format,
                const char* byteOrder, bool common) {
  if (name) snprintf(setting->name, sizeof setting->name, "%s", name);
  setting->format = format;
  snprintf(setting->byteOrder, sizeof setting->byteOrder, "%s", byteOrder);
  setting->common = common;
}

// ---- presets ----

// The old one-word forms, each standing for a format and a name; id 0 for
// the ones any id may take.
struct OldForm {
  int id;
  const char* word;
  RawFormat format;
  const char* name;  // NULL: the name stays
};
const OldForm kOldForms[] = {
    {9, "minutes", FormatMin2Hour, "Power_On_Minutes"},
    {9, "seconds", FormatSec2Hour, "Power_On_Seconds"},
    {9, "halfminutes", FormatHalfMin2Hour, "Power_On_Half_Minutes"},
    {9, "temp", FormatTempMinMax, "Temperature_Celsius"},
    {192, "emergencyretractcyclect", FormatRaw48, "Emerg_Retract_Cycle_Ct"},
    {193, "loadunload", FormatRaw24Raw24, NULL},
    {194, "10xCelsius", FormatTemp10x, "Temperature_Celsius_x10"},
    {194, "unknown", FormatRaw48, kUnknownName},
    {197, "increasing", FormatRaw48, "Total_Pending_Sectors"},
    {198, "increasing", FormatRaw48, "Total_Offl_Uncorrectabl"},
    {198, "offlinescanuncsectorct", FormatRaw48, "Offline_Scan_UNC_SectCt"},
    {200, "writeerrorcount", FormatRaw48, "Write_Error_Count"},
    {201, "detectedtacount", FormatRaw48, "Detected_TA_Count"},
    {220, "temp", FormatTempMinMax, "Temperature_Celsius"},
};

enum { AllIds = -1, MostPresetWord = 64 };

// One "-v" argument, read.
struct Preset {
  int id;  // 1-255, or AllIds
  RawFormat format;
  char byteOrder[ByteOrderBytes];
  bool hasName;
  char name[AttributeNameBytes];
  DriveMedium only;
};

// Splits text at commas into at most `most` fields of MostPresetWord bytes;
// the count, or -1 for a field too long.
int SplitFields(const char* text, char (*fields)[MostPresetWord], int most) {
  int count = 0;
  for (const char* at = text;; at++) {
    const char* end = strchr(at, ',');
    size_t length = end ? static_cast<size_t>(end - at) : strlen(at);
    if (count == most || length >= MostPresetWord) return -1;
    memcpy(fields[count], at, length);
    fields[count++][length] = '\0';
    if (!end) return count;
    at = end;
  }
}

bool ReadId(const char* text, int* id) {
  if (strcmp(text, "N") == 0) {
    *id = AllIds;
    return true;
  }
  char* end;
  long number = strtol(text, &end, 10);
  if (text[0] < '0' || text[0] > '9' || *end != '\0' || number < 1 || number > 255)
    return false;
  *id = static_cast<int>(number);
  return true;
}

bool ReadFormat(const char* text, Preset* preset) {
  char name[MostPresetWord];
  snprintf(name, sizeof name, "%s", text);
  char* colon = strchr(name, ':');
  preset->byteOrder[0] = '\0';
  if (colon) {
    *colon = '\0';
    const char* order = colon + 1;
    size_t length = strlen(order);
    if (length < 1 || length >= ByteOrderBytes || order[strspn(order, "012345rvwz")] != '\0')
      return false;
    memcpy(preset->byteOrder, order, length + 1);
  }
  for (int f = 0; f < RawFormatCount; f++) {
    if (strcmp(name, kRawFormatNames[f]) == 0) {
      preset->format = static_cast<RawFormat>(f);
      return true;
    }
  }
  return false;
}

// Letters, digits and '_' mostly; databases also use '-', '/' and the like:
// any printable character but the separators.
bool ReadName(const char* text, Preset* preset) {
  size_t length = strlen(text);
  if (length == 0) return false;
  for (const char* c = text; *c; c++)
    if (*c <= ' ' || *c > '~') return false;
  preset->hasName = true;
  snprintf(preset->name, sizeof preset->name, "%s", text);
  return true;
}

bool ReadOldForm(const char* word, Preset* preset) {
  for (const OldForm& form : kOldForms) {
    if (form.id == preset->id && strcmp(form.word, word) == 0) {
      preset->format = form.format;
      preset->hasName = form.name != NULL;
      if (form.name) snprintf(preset->name, sizeof preset->name, "%s", form.name);
      return true;
    }
  }
  return false;
}

// "ID,FORMAT[:BYTEORDER][,NAME[,HDD|SSD]]" or "ID,OLDFORM".
bool ReadPreset(const char* text, Preset* preset) {
  char fields[4][MostPresetWord];
  int count = SplitFields(text, fields, 4);
  memset(preset, 0, sizeof *preset);
  if (count < 2 || !ReadId(fields[0], &preset->id)) return false;
  if (count == 2 && ReadOldForm(fields[1], preset)) return true;
  if (!ReadFormat(fields[1], preset)) return false;
  if (count >= 3 && !ReadName(fields[2], preset)) return false;
  if (count == 4) {
    if (strcmp(fields[3], "HDD") == 0)
      preset->only = MediumHdd;
    else if (strcmp(fields[3], "SSD") == 0)
      preset->only = MediumSsd;
    else
      return false;
  }
  return true;
}

// A setting for the other kind of drive leaves the id unknown on this one.
void ApplyPreset(const Preset& preset, DriveMedium medium, bool common,
                 AttributeSettings* settings) {
  const bool fits = FitsMedium(preset.only, medium);
  for (int id = 1; id < AttributeIdCount; id++) {
    if (preset.id != AllIds && preset.id != id) continue;
    if (fits)
      SetSetting(&settings->id[id], preset.hasName ? preset.name : NULL, preset.format,
                 preset.byteOrder, common);
    else
      SetSetting(&settings->id[id], kUnknownOfMedium[medium], FormatRaw48, "", common);
  }
}

// The next space-separated word of text from *at, into word; false at the
// end or for a word too long.
bool NextWord(const char** at, char* word, bool* tooLong) {
  const char* p = *at;
  while (*p == ' ') p++;
  if (*p == '\0') return false;
  size_t length = strcspn(p, " ");
  *tooLong = length >= MostPresetWord;
  if (!*tooLong) {
    memcpy(word, p, length);
    word[length] = '\0';
  }
  *at = p + length;
  return true;
}

// ---- decoding ----

// The bytes the order picks from the entry, the first the most significant.
uint64_t OrderedValue(const char* order, const AtaAttribute& a) {
  uint64_t value = 0;
  for (const char* c = order; *c; c++) {
    unsigned byte = 0;
    if (*c >= '0' && *c <= '5')
      byte = static_cast<unsigned>(a.raw >> (8 * (*c - '0'))) & 0xFF;
    else if (*c == 'r')
      byte = a.reserved & 0xFF;
    else if (*c == 'v')
      byte = static_cast<unsigned>(a.value) & 0xFF;
    else if (*c == 'w')
      byte = static_cast<unsigned>(a.worst) & 0xFF;
    value = value << 8 | byte;
  }
  return value;
}

unsigned ByteOf(uint64_t value, int at) { return static_cast<unsigned>(value >> (8 * at)) & 0xFF; }
unsigned WordOf(uint64_t value, int at) { return static_cast<unsigned>(value >> (16 * at)) & 0xFFFF; }
int Signed8(unsigned byte) { return byte >= 0x80 ? static_cast<int>(byte) - 0x100 : static_cast<int>(byte); }
unsigned long long Ull(uint64_t value) { return static_cast<unsigned long long>(value); }

// The longest power on time and the largest count the peers take as real.
const uint64_t kMostPlausible = 0xFFFFFF;

// A temperature's lowest and highest, in one of the layouts drives use
// (bytes from the most significant; TT the current value, xx 00 or the
// sign of the byte below it):
//   xx HH xx LL xx TT   (HH and LL in either order)
//   00 00 HH LL xx TT
//   00 00 00 HH LL TT
//   CC CC HH LL xx TT   (CCCC the times over the limit, HH 40 or more)
struct TemperatureLayout {
  int lowest, highest;
  unsigned overLimit;  // 0: none given
};

bool SignOf(unsigned byte, unsigned below) { return byte == 0 || (byte == 0xFF && (below & 0x80)); }

// The layouts the value can hold, in the order they are tried.
int TemperatureLayouts(uint64_t v, TemperatureLayout* layouts) {
  unsigned b[6];
  for (int i = 0; i < 6; i++) b[i] = ByteOf(v, i);
  int count = 0;
  const bool currentAlone = SignOf(b[1], b[0]);
  if (currentAlone && SignOf(b[3], b[2]) && SignOf(b[5], b[4]))
    layouts[count++] = {Signed8(b[2]), Signed8(b[4]), 0};
  if (currentAlone && b[4] == 0 && b[5] == 0)
    layouts[count++] = {Signed8(b[2]), Signed8(b[3]), 0};
  if (b[3] == 0 && b[4] == 0 && b[5] == 0)
    layouts[count++] = {Signed8(b[1]), Signed8(b[2]), 0};
  const unsigned overLimit = WordOf(v, 2);
  if (currentAlone && overLimit > 0 && overLimit < 0x7FFF)
    layouts[count++] = {Signed8(b[2]), Signed8(b[3]), overLimit};
  return count;
}

// Temperatures below -60 or above 120 degrees are taken for other data.
enum { LowestPlausible = -60, HighestPlausible = 120, LeastLimitHighest = 40 };

void TempMinMaxText(uint64_t v, DecodedRaw* d) {
  char* text = d->text;
  const int current = Signed8(ByteOf(v, 0));
  if ((v & 0xFFFFFFFFFF00ull) == 0) {
    snprintf(text, DecodedRawBytes, "%d", current);
    return;
  }
  TemperatureLayout layouts[4];
  const int count = TemperatureLayouts(v, layouts);
  for (int i = 0; i < count; i++) {
    TemperatureLayout t = layouts[i];
    if (t.lowest > t.highest) {
      const int swap = t.lowest;
      t.lowest = t.highest;
      t.highest = swap;
    }
    if (t.lowest < LowestPlausible || t.highest > HighestPlausible ||
        current < t.lowest || current > t.highest)
      continue;
    if (t.overLimit && t.highest < LeastLimitHighest) continue;
    char over[16] = "";
    if (t.overLimit) snprintf(over, sizeof over, " #%u", t.overLimit);
    snprintf(text, DecodedRawBytes, "%d (Min/Max %d/%d%s)", current, t.lowest, t.highest, over);
    d->hasRange = true;
    d->lowest = t.lowest;
    d->highest = t.highest;
    return;
  }
  snprintf(text, DecodedRawBytes, "%u (%u %u %u %u %u)", ByteOf(v, 0), ByteOf(v, 5),
           ByteOf(v, 4), ByteOf(v, 3), ByteOf(v, 2), ByteOf(v, 1));
}

// The text of each format.
void FormatText(RawFormat format, uint64_t v, DecodedRaw* d) {
  char* text = d->text;
  const size_t room = DecodedRawBytes;
  switch (format) {
    case FormatRaw8:
      snprintf(text, room, "%u %u %u %u %u %u", ByteOf(v, 5), ByteOf(v, 4), ByteOf(v, 3),
               ByteOf(v, 2), ByteOf(v, 1), ByteOf(v, 0));
      break;
    case FormatRaw16:
      snprintf(text, room, "%u %u %u", WordOf(v, 2), WordOf(v, 1), WordOf(v, 0));
      break;
    case FormatRaw48:
    case FormatRaw56:
    case FormatRaw64:
      snprintf(text, room, "%llu", Ull(v));
      break;
    case FormatHex48:
      snprintf(text, room, "0x%012llx", Ull(v));
      break;
    case FormatHex56:
      snprintf(text, room, "0x%014llx", Ull(v));
      break;
    case FormatHex64:
      snprintf(text, room, "0x%016llx", Ull(v));
      break;
    case FormatRaw16Raw16: {
      int n = snprintf(text, room, "%u", WordOf(v, 0));
      if (WordOf(v, 1) || WordOf(v, 2))
        snprintf(text + n, room - n, " (%u %u)", WordOf(v, 2), WordOf(v, 1));
      break;
    }
    case FormatRaw16Avg16: {
      int n = snprintf(text, room, "%u", WordOf(v, 0));
      if (WordOf(v, 1)) snprintf(text + n, room - n, " (Average %u)", WordOf(v, 1));
      break;
    }
    case FormatRaw24Raw8: {
      int n = snprintf(text, room, "%llu", Ull(v & 0xFFFFFF));
      if ((v >> 24) & 0xFFFFFF)
        snprintf(text + n, room - n, " (%u %u %u)", ByteOf(v, 5), ByteOf(v, 4), ByteOf(v, 3));
      break;
    }
    case FormatRaw24Raw24:
      snprintf(text, room, "%llu/%llu", Ull((v >> 24) & 0xFFFFFF), Ull(v & 0xFFFFFF));
      break;
    case FormatRaw24Raw32:
      snprintf(text, room, "%llu/%llu", Ull((v >> 32) & 0xFFFFFF), Ull(v & 0xFFFFFFFF));
      break;
    case FormatSec2Hour:
      snprintf(text, room, "%lluh+%02um+%02us", Ull(v / 3600),
               static_cast<unsigned>(v / 60 % 60), static_cast<unsigned>(v % 60));
      break;
    case FormatMin2Hour: {
      const uint64_t minutes = v & 0xFFFFFFFF;
      int n = snprintf(text, room, "%lluh+%02um", Ull(minutes / 60),
                       static_cast<unsigned>(minutes % 60));
      if (WordOf(v, 2)) snprintf(text + n, room - n, " (%u)", WordOf(v, 2));
      break;
    }
    case FormatHalfMin2Hour:
      snprintf(text, room, "%lluh+%02um", Ull(v / 120), static_cast<unsigned>(v / 2 % 60));
      break;
    case FormatMsec24Hour32: {
      const uint64_t ms = (v >> 32) & 0xFFFFFF;
      snprintf(text, room, "%lluh+%02um+%02u.%03us", Ull(v & 0xFFFFFFFF),
               static_cast<unsigned>(ms / 60000), static_cast<unsigned>(ms / 1000 % 60),
               static_cast<unsigned>(ms % 1000));
      break;
    }
    case FormatTempMinMax:
      TempMinMaxText(v, d);
      break;
    case FormatTemp10x:
      snprintf(text, room, "%u.%u", WordOf(v, 0) / 10, WordOf(v, 0) % 10);
      break;
    case RawFormatCount:
      text[0] = '\0';
      break;
  }
}

// The formats whose whole value the peers take for a count of hours or
// cycles (raw56 and the hexadecimal ones they do not).
bool IsCountFormat(RawFormat format) {
  return format == FormatRaw48 || format == FormatRaw16Raw16 || format == FormatRaw24Raw8 ||
         format == FormatRaw64;
}

// The count a format shows first: the low word of the 16-bit formats, the
// low 24 bits of raw24(raw8), the whole value otherwise.
uint64_t PrimaryCount(RawFormat format, uint64_t v) {
  if (format == FormatRaw16Raw16 || format == FormatRaw16Avg16) return WordOf(v, 0);
  return format == FormatRaw24Raw8 ? v & 0xFFFFFF : v;
}

// A power on time in the format's units: the hours and, for the formats
// counting below hours, the minutes past them. The common raw24(raw8) is
// read from the low 32 bits: the bytes above are other counts on some
// drives.
void PowerOnTime(const AttributeSetting& setting, RawFormat format, uint64_t v, DecodedRaw* d) {
  if (format == FormatRaw24Raw8 && setting.common) v &= 0xFFFFFFFF;
  d->hasMinutes = true;
  switch (format) {
    case FormatMin2Hour:
      d->hours = v / 60;
      d->minutes = static_cast<unsigned>(v % 60);
      break;
    case FormatSec2Hour:
      d->hours = v / 3600;
      d->minutes = static_cast<unsigned>(v / 60 % 60);
      break;
    case FormatHalfMin2Hour:
      d->hours = v / 120;
      d->minutes = static_cast<unsigned>(v / 2 % 60);
      break;
    case FormatMsec24Hour32:
      // The milliseconds since the hour count grew: minutes only below 60.
      d->hours = v & 0xFFFFFFFF;
      d->minutes = static_cast<unsigned>(((v >> 32) & 0xFFFFFF) / 60000);
      d->hasMinutes = d->minutes < 60;
      break;
    default:
      d->hasMinutes = false;
      d->hours = v;
      if (!IsCountFormat(format)) return;
  }
  d->hasTime = d->hours <= kMostPlausible;
}

void Temperature(RawFormat format, uint64_t v, DecodedRaw* d) {
  if (format == FormatTempMinMax)
    d->celsius = Signed8(ByteOf(v, 0));
  else if (format == FormatTemp10x)
    d->celsius = static_cast<int>((WordOf(v, 0) + 5) / 10);
  else
    return;
  d->hasCelsius = d->celsius > 0 && d->celsius < 128;
}

}  // namespace

const char* RawFormatName(RawFormat format) {
  return format < RawFormatCount ? kRawFormatNames[format] : "";
}

DriveMedium MediumOfIdentify(const unsigned char* identify) {
  enum { RotationRateAt = 2 * 217 };
  const unsigned rate = Le16At(identify, RotationRateAt);
  if (rate == 1) return MediumSsd;
  return rate >= 0x0401 && rate <= 0xFFFE ? MediumHdd : MediumUnknown;
}

void DefaultAttributeSettings(DriveMedium medium, AttributeSettings* settings) {
  for (int id = 0; id < AttributeIdCount; id++) {
    const AttributeFact* fact = FactOf(id);
    if (fact && FitsMedium(fact->only, medium))
      SetSetting(&settings->id[id], fact->name, fact->format, "", true);
    else
      SetSetting(&settings->id[id], fact ? kUnknownOfMedium[medium] : kUnknownName, FormatRaw48,
                 "", true);
  }
}

bool ApplyAttributePresets(const char* presets, DriveMedium medium,
                           AttributeSettings* settings, bool common) {
  // Read them all first, so a malformed one leaves the settings as they were.
  for (int pass = 0; pass < 2; pass++) {
    const char* at = presets;
    char option[MostPresetWord], argument[MostPresetWord];
    bool tooLong;
    while (NextWord(&at, option, &tooLong)) {
      if (tooLong) return false;
      const bool vendor = strcmp(option, "-v") == 0;
      if (!vendor && strcmp(option, "-F") != 0) return false;
      if (!NextWord(&at, argument, &tooLong) || tooLong) return false;
      if (!vendor) continue;
      Preset preset;
      if (!ReadPreset(argument, &preset)) return false;
      if (pass == 1) ApplyPreset(preset, medium, common, settings);
    }
  }
  return true;
}

AttributeRole AttributeRoleOf(int id) {
  const AttributeFact* fact = FactOf(id);
  return fact ? fact->role : RoleNone;
}

const char* SectorCountLabel(int id) {
  const AttributeFact* fact = FactOf(id);
  return fact ? fact->sectorLabel : NULL;
}

bool ByteOrderUses(const AttributeSetting& setting, char byte) {
  const char* order =
      setting.byteOrder[0] ? setting.byteOrder : kDefaultOrders[setting.format % RawFormatCount];
  return strchr(order, byte) != NULL;
}

void DecodeRaw(const AttributeSetting& setting, const AtaAttribute& attribute,
               DecodedRaw* decoded) {
  memset(decoded, 0, sizeof *decoded);
  const RawFormat format = setting.format < RawFormatCount ? setting.format : FormatRaw48;
  const char* order = setting.byteOrder[0] ? setting.byteOrder : kDefaultOrders[format];
  const uint64_t v = OrderedValue(order, attribute);
  decoded->value = v;
  decoded->count = PrimaryCount(format, v);
  decoded->isCount = IsCountFormat(format) && v <= kMostPlausible;
  FormatText(format, v, decoded);
  if (AttributeRoleOf(attribute.id) == RolePowerOnTime) PowerOnTime(setting, format, v, decoded);
  Temperature(format, v, decoded);
}
