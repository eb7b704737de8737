// The drive database smartmontools installs (drivedb.h), read at run time:
// its entries, each a model family, a model pattern, a firmware pattern, a
// warning and presets, as C string literals between braces; the first
// entry whose patterns match a drive's whole model and firmware text
// (POSIX extended regular expressions) gives the drive its family, its
// warning and its attribute settings. Where no database is read, the common
// settings and a short list of well-known unit exceptions serve.
#pragma once

#include <stddef.h>

#include "stages/attribute_facts.h"

struct DriveDatabase;

// Room for an error line ("Error: drive database FILE, line N: ...\n").
enum { DatabaseErrorBytes = 512 };

// The database in text (length bytes, zeros allowed), read; NULL with the
// error line in error when it cannot be parsed. name goes in the line.
DriveDatabase* ParseDriveDatabase(const char* name, const char* text, size_t length,
                                  char* error);
// The database in the file at path; NULL with the error line when the file
// cannot be read or parsed.
DriveDatabase* ReadDriveDatabase(const char* path, char* error);
void FreeDriveDatabase(DriveDatabase* database);
// The entries read, the default entry and ignored ones included.
int DriveDatabaseEntries(const DriveDatabase* database);

// Room for a family name and for a warning.
enum { DriveFamilyBytes = 128, DriveWarningBytes = 512 };

// What a drive is given: its attribute settings, and the entry that
// matched (family and warning, "" without one).
struct AtaDriveSettings {
  AttributeSettings attributes;
  bool matched;
  char family[DriveFamilyBytes];
  char warning[DriveWarningBytes];
  // The detailed view's line naming the source: "Drive database: FILE,
  // entry FAMILY", "Drive database: FILE, no entry for this drive" or "no
  // drive database: common names".
  char source[DriveWarningBytes];
};

// The settings of the drive with this model and firmware text (leading and
// trailing spaces are not part of it) and medium, from the database read
// from path, or from the common settings and the built-in exceptions when
// database is NULL.
void SettingsForDrive(const DriveDatabase* database, const char* path, const char* model,
                      const char* firmware, DriveMedium medium, AtaDriveSettings* settings);

// The index of the first entry matching model and firmware (whole texts),
// or -1. Each entry's patterns are compiled when first needed, and only
// when one of the literal texts its model pattern begins with
// (stages/model_patterns.h) starts the model.
int MatchDriveEntry(const DriveDatabase* database, const char* model, const char* firmware);
// Whether pattern, as an extended regular expression, matches the whole
// text; false also for a pattern that does not compile.
bool WholeTextMatches(const char* pattern, const char* text);
// Whether the pattern compiles as an extended regular expression.
bool PatternCompiles(const char* pattern);

// An entry's texts by index, for the tests' comparison of the patterns.
struct DriveEntryTexts {
  const char* family;
  const char* model;
  const char* firmware;
  const char* warning;
  const char* presets;
  int line;
};
DriveEntryTexts DriveEntryAt(const DriveDatabase* database, int index);

// The database a run uses, once read (by the run flow, with --details or
// --json, before the first drive): NULL when there is none, and the file it
// came from. Read by the SMART stage and the JSON document.
extern DriveDatabase* RunDatabase;
extern char RunDatabasePath[1024];
// The places a run looks for the database when the command line names none,
// in order, NULL-ended: on Linux the copy update-smart-drivedb keeps, then
// the packaged one; on Windows beside the program, then smartmontools'
// program folders. Tests point it at their own list.
extern const char* const* DriveDatabasePlaces;
// The platform's own list.
const char* const* PlatformDatabasePlaces(void);
// Reads the run's database into RunDatabase (the one read before is let
// go): the file named when named is not NULL, else the first of the places
// that holds a file, unless none is wanted. False, with the error line in
// error, when the named file cannot be read or parsed; a file found in a
// place that cannot be parsed is explained on standard error and not used.
bool OpenRunDatabase(const char* named, bool none, char* error);
// The settings of the drive being read, written by the data stages before
// the SMART stage shows its detailed view, read by the view and the JSON
// document.
extern AtaDriveSettings CurrentDriveSettings;
