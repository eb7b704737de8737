#include "common/local_time.h"

#include <stdio.h>

time_t (*RunClock)(time_t* now) = time;
const char* RunZoneName = NULL;

namespace {

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

void LocalTimeText(time_t when, char* text) {
  const struct tm* local = localtime(&when);
  if (!local || local->tm_wday < 0 || local->tm_wday > 6 || local->tm_mon < 0 ||
      local->tm_mon > 11) {
    snprintf(text, LocalTimeBytes, "?");
    return;
  }
  char zone[48] = "";
  if (RunZoneName)
    snprintf(zone, sizeof zone, "%s", RunZoneName);
  else
    strftime(zone, sizeof zone, "%Z", local);
  snprintf(text, LocalTimeBytes, "%s %s %2d %02d:%02d:%02d %d%s%s", kDays[local->tm_wday],
           kMonths[local->tm_mon], local->tm_mday, local->tm_hour, local->tm_min,
           local->tm_sec, local->tm_year + 1900, zone[0] ? " " : "", zone);
}
