// Chooses between the two native ATA requests by the system's version:
// IOCTL_ATA_PASS_THROUGH exists from Windows XP SP2 and Server 2003 on,
// older systems only have IOCTL_IDE_PASS_THROUGH.
#include <limits.h>
#include <string.h>

#include "common/number_text.h"
#include "common/run_state.h"
#include "device/transports.h"

namespace {

// A version from which IOCTL_ATA_PASS_THROUGH is used: with majorOrLater,
// any major version from `major` on, whatever its minor version and service
// pack; without it, exactly `major`.`minor` with at least the service pack.
struct AtaPassThroughFrom {
  DWORD major;
  bool majorOrLater;
  DWORD minor;
  int servicePack;  // the least service pack number; AnyServicePack for none
};

const int AnyServicePack = INT_MIN;

const AtaPassThroughFrom kAtaPassThroughFrom[] = {
    {6, true, 0, AnyServicePack},   // Vista and later
    {5, false, 2, AnyServicePack},  // Server 2003 / XP x64
    {5, false, 1, 2},               // XP with Service Pack 2 or later
};

// Windows spells the text "Service Pack N": the number starts at index 13.
int ServicePackNumber(const char* csdVersion, size_t size) {
  const size_t kNumberAt = 13;
  size_t length = strnlen(csdVersion, size);
  if (length <= kNumberAt) return 0;
  return TextToIntN(csdVersion + kNumberAt, length - kNumberAt);
}

bool ChooseAtaPassThrough(const OSVERSIONINFOEXA& version) {
  int servicePack = ServicePackNumber(version.szCSDVersion,
                                      sizeof version.szCSDVersion);
  for (const AtaPassThroughFrom& from : kAtaPassThroughFrom) {
    if (from.majorOrLater ? version.dwMajorVersion >= from.major
                      : version.dwMajorVersion == from.major &&
                            version.dwMinorVersion == from.minor &&
                            servicePack >= from.servicePack)
      return true;
  }
  return false;
}

}  // namespace

void SelectPassThroughMethod(void) {
  memset(&VersionRecord, 0, sizeof VersionRecord);
  VersionRecord.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
  LPOSVERSIONINFOA record = reinterpret_cast<LPOSVERSIONINFOA>(&VersionRecord);
  if (!GetVersionExA(record)) {
    VersionRecord.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(record);
  }
  UseAtaPassThrough = ChooseAtaPassThrough(VersionRecord);
}
