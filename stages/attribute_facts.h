// What each SMART attribute id means: its name and raw value format as the
// peers know them (smartctl's names: "Reallocated_Sector_Ct",
// "Power_On_Hours", ...), the settings a drive database entry gives a drive
// ("-v ID,FORMAT[:BYTEORDER][,NAME[,HDD|SSD]]"), what the verdict and the
// summary lines take from an attribute, and each raw value decoded by its
// format into the text the peers print ("481h+10m", "36 (Min/Max 20/45)").
// Nothing here talks to a drive or prints.
#pragma once

#include <stdint.h>

// One used slot of a SMART READ DATA block.
struct AtaAttribute {
  int id;
  unsigned flags;  // bit 0: pre-failure, else old-age
  int value;
  int worst;
  int threshold;   // 0-255, or NoThreshold
  uint64_t raw;    // 48 bits
  unsigned reserved;  // the entry's last byte, after the raw value
};

// How a raw value is shown, in the order of kRawFormatNames.
enum RawFormat : unsigned char {
  FormatRaw8, FormatRaw16, FormatRaw48, FormatHex48, FormatRaw56, FormatHex56,
  FormatRaw64, FormatHex64, FormatRaw16Raw16, FormatRaw16Avg16, FormatRaw24Raw8,
  FormatRaw24Raw24, FormatRaw24Raw32, FormatSec2Hour, FormatMin2Hour,
  FormatHalfMin2Hour, FormatMsec24Hour32, FormatTempMinMax, FormatTemp10x,
  RawFormatCount
};

// What IDENTIFY DEVICE word 217 (nominal media rotation rate) says the drive
// is: 1 a solid state drive, 0401h-FFFEh a spinning one, anything else not
// said. An HDD or SSD setting applies to drives of its kind and to drives
// that do not say.
enum DriveMedium { MediumUnknown, MediumHdd, MediumSsd };
DriveMedium MediumOfIdentify(const unsigned char* identify);

// A name is letters, digits, '_' and '-', 23 characters at most as the
// peers keep them; longer ones from a database are cut to the room.
enum { AttributeNameBytes = 32, ByteOrderBytes = 9, AttributeIdCount = 256 };

// How one id is named and shown on this drive. byteOrder is "" for the
// format's own order, else 1 to 8 of '0'-'5' (raw bytes), 'r' (the
// reserved byte), 'v' (value), 'w' (worst), 'z' (a zero byte), the most
// significant first.
struct AttributeSetting {
  char name[AttributeNameBytes];
  RawFormat format;
  char byteOrder[ByteOrderBytes];
  // From the common settings (the table, or a database's default entry),
  // not from a drive's entry: the peers then read a power on time kept as
  // raw24(raw8) from the raw value's low 32 bits only.
  bool common;
};
struct AttributeSettings {
  AttributeSetting id[AttributeIdCount];
};

// The common settings: each id's default name and format, "Unknown_Attribute"
// shown as raw48 for an id with none, for a drive of this medium.
void DefaultAttributeSettings(DriveMedium medium, AttributeSettings* settings);

// Applies a database entry's presets: each "-v ID,FORMAT[:BYTEORDER][,NAME
// [,HDD|SSD]]" (ID 1-255 or N for all; the old forms "9,minutes",
// "194,10xCelsius", ... too) whose restriction fits the medium; "-F TYPE"
// options are read and left alone. False, with nothing applied, when an
// option is malformed. common: the presets are a database's default entry.
bool ApplyAttributePresets(const char* presets, DriveMedium medium,
                           AttributeSettings* settings, bool common = false);

// What the verdict and the summary lines read from an attribute, by id.
enum AttributeRole {
  RoleNone,
  RoleSectorCount,  // 5, 197, 198: above 0 warns
  RoleTemperature,  // 194, else 190
  RolePowerOnTime,  // 9
  RolePowerCycles   // 12
};
AttributeRole AttributeRoleOf(int id);
// The words a sector count's warning names it by ("reallocated sectors"),
// or NULL for an id that is none.
const char* SectorCountLabel(int id);

// Room for a decoded raw value.
enum { DecodedRawBytes = 48 };

// A raw value decoded by its setting.
struct DecodedRaw {
  char text[DecodedRawBytes];  // as the peers print it
  uint64_t value;              // the bytes the byte order picks, as a number
  uint64_t count;              // the count shown first: the low word of
                               // raw16(raw16), the low 24 bits of
                               // raw24(raw8), else value
  bool isCount;                // raw48, raw16(raw16), raw24(raw8) or raw64
                               // with a value of plausible size: a count
  bool hasTime;                // a power on time of plausible size
  uint64_t hours;
  bool hasMinutes;             // the format counts below hours
  unsigned minutes;
  bool hasCelsius;             // a temperature from 1 to 127 degrees
  int celsius;
  bool hasRange;               // tempminmax found the lowest and highest
  int lowest, highest;
};
void DecodeRaw(const AttributeSetting& setting, const AtaAttribute& attribute,
               DecodedRaw* decoded);

// Whether the setting's byte order takes in the value or the worst value
// (they are then no value of their own).
bool ByteOrderUses(const AttributeSetting& setting, char byte);

// The format's name ("raw48", "min2hour", ...).
const char* RawFormatName(RawFormat format);
