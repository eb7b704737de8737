// The drive database reader over hostile files, and the settings it gives a
// drive. Input: the model's length (at most 40) and text, the firmware's
// length (at most 8) and text, the drive's medium, then the database file.
// Besides the sanitizers it checks that what a parse gives is whole: every
// name, family, warning and source line ends within its room, every format
// is one the decoder knows, decoding each id with its setting ends in its
// room too, and a model a pattern matches begins with one of the texts that
// rule entries out before the pattern runs. The reader's bounds keep time
// and memory bounded.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz/fuzz_harness.h"
#include "stages/ata_health.h"
#include "stages/attribute_facts.h"
#include "stages/drive_database.h"
#include "stages/model_patterns.h"

namespace {

void CheckEnds(const char* text, size_t room) {
  if (memchr(text, '\0', room) == NULL) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes input(data, size);
  const std::string model = input.Bytes(input.Byte() % 41);
  const std::string firmware = input.Bytes(input.Byte() % 9);
  const DriveMedium medium = static_cast<DriveMedium>(input.Byte() % 3);
  const std::string text = input.Rest();
  char error[DatabaseErrorBytes];
  DriveDatabase* database = ParseDriveDatabase("fuzz.h", text.data(), text.size(), error);
  if (!database) {
    CheckEnds(error, sizeof error);
    if (strncmp(error, "Error: drive database fuzz.h", 28) != 0) abort();
    return 0;
  }
  // The texts that rule an entry out never rule out one that matches.
  for (int i = 0; i < DriveDatabaseEntries(database) && i < 4; i++) {
    const char* pattern = DriveEntryAt(database, i).model;
    if (!WholeTextMatches(pattern, model.c_str())) continue;
    const std::vector<std::string> beginnings = PatternBeginnings(pattern);
    bool begins = beginnings.empty();
    for (const std::string& b : beginnings) begins = begins || model.compare(0, b.size(), b) == 0;
    if (!begins) abort();
  }
  AtaDriveSettings settings;
  SettingsForDrive(database, "fuzz.h", model.c_str(), firmware.c_str(), medium, &settings);
  CheckEnds(settings.family, sizeof settings.family);
  CheckEnds(settings.warning, sizeof settings.warning);
  CheckEnds(settings.source, sizeof settings.source);
  for (int id = 1; id < AttributeIdCount; id++) {
    const AttributeSetting& s = settings.attributes.id[id];
    CheckEnds(s.name, sizeof s.name);
    CheckEnds(s.byteOrder, sizeof s.byteOrder);
    if (s.format >= RawFormatCount) abort();
    AtaAttribute a = {id, 0x32, id, 255 - id, NoThreshold, 0x0102030405FFull * id, 0x80};
    DecodedRaw d;
    DecodeRaw(s, a, &d);
    CheckEnds(d.text, sizeof d.text);
  }
  FreeDriveDatabase(database);
  return 0;
}
