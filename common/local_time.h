// The time a run reads its drives, as the JSON document stamps each drive
// object with it (local_time), the way collectors stamp their samples.
#pragma once

#include <stddef.h>
#include <time.h>

// The clock the run reads: the system's by default; tests put a fixed one
// in its place, and the zone's name with it (NULL: the system's name for
// the zone, as strftime's %Z gives it).
extern time_t (*RunClock)(time_t* now);
extern const char* RunZoneName;

// The local time of when, as asctime writes it without its line end and
// with the zone's name after it: "Tue Dec 22 11:53:42 2026 UTC". Names of
// days and months in English, whatever the locale. Needs LocalTimeBytes.
enum { LocalTimeBytes = 96 };
void LocalTimeText(time_t when, char* text);
