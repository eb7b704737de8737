#include "stages/failure_causes.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "common/run_state.h"
#include "device/drive_access.h"
#include "stages/block_bytes.h"
#include "stages/dump_file.h"
#include "stages/stages.h"

namespace {

enum { SentenceBytes = 512, RememberedSentences = 16 };

#ifdef _WIN32
const char kElevate[] = "run drevix as administrator (an elevated console)";
const char kNvmeLack[] =
    "this system has no NVMe storage query; reading an NVMe drive needs "
    "Windows 10 or later";
#else
const char kElevate[] = "run drevix as root (sudo)";
const char kNvmeLack[] =
    "this system does not pass NVMe admin commands on to the drive";
#endif
const char kAtaLack[] =
    "this system does not pass ATA commands on to the drive (its driver "
    "carries no ATA pass-through request)";

// The sentences this run has said.
char said[RememberedSentences][SentenceBytes];
int saidCount = 0;

bool AlreadySaid(const char* sentence) {
  for (int i = 0; i < saidCount; i++)
    if (strcmp(said[i], sentence) == 0) return true;
  if (saidCount < RememberedSentences) snprintf(said[saidCount++], SentenceBytes, "%s", sentence);
  return false;
}

// One sentence on standard error, unless this run has said it already.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Say(const char* format, ...) {
  char sentence[SentenceBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(sentence, sizeof sentence, format, args);
  va_end(args);
  if (AlreadySaid(sentence)) return;
  fputs(sentence, stderr);
  fflush(stderr);
}

// "0, 1, 3" into text, or "none".
void NumbersText(const int* numbers, int count, char* text, size_t room) {
  snprintf(text, room, "%s", count ? "" : "none");
  for (int i = 0; i < count; i++) {
    size_t used = strlen(text);
    snprintf(text + used, room - used, "%s%d", i ? ", " : "", numbers[i]);
  }
}

unsigned OpenedDrive(void) { return static_cast<unsigned>(DriveNumber) & 0xFF; }

}  // namespace

void ForgetFailureCauses(void) { saidCount = 0; }

void ExplainDriveError(unsigned long error) {
  switch (error) {
    case DriveErrorNoSuchDrive: {
      int present[PresentDrivesRoom];
      char numbers[SentenceBytes / 2];
      NumbersText(present, PresentDrives(present), numbers, sizeof numbers);
      Say("There is no drive %u; the drives present are: %s.\n", OpenedDrive(), numbers);
      break;
    }
    case DriveErrorAccessDenied:
      Say("Drive %u may not be opened by this user: %s.\n", OpenedDrive(), kElevate);
      break;
    case DriveErrorNotSupported:
      Say("Drive %u cannot be read here: %s.\n", OpenedDrive(),
          DriveBusType == DriveBusNvme ? kNvmeLack : kAtaLack);
      break;
    case DriveErrorIoDevice:
      if (DriveBusType == DriveBusUsb)
        Say("The USB bridge of drive %u passes no ATA commands on to the drive; "
            "the drive itself may be fine.\n", OpenedDrive());
      break;
  }
}

void ExplainFileNotCreated(const char* fileName, int errorNumber) {
  Say("%s cannot be created: %s.\n", fileName, strerror(errorNumber));
}

void ExplainEmptyDriveList(void) {
  int present[PresentDrivesRoom];
  int count = PresentDrives(present);
  if (count == 0) {
    Say("No drive could be opened: this system shows no physical drive.\n");
    return;
  }
  char numbers[SentenceBytes / 2];
  NumbersText(present, count, numbers, sizeof numbers);
  Say("No drive could be opened: the system has drive %s, but this user may "
      "not open them; %s.\n", numbers, kElevate);
}

void ExplainIdentifyDumpSize(const char* fileName, size_t bytes) {
  if (bytes == DriveBlockBytes || bytes == NvmeIdentifyPairBytes) return;
  Say("%s is not a dump file this program writes (512 bytes for an ATA drive, "
      "8,192 for an NVMe drive): it holds %s%lu bytes.\n", fileName,
      bytes >= DumpBytesCounted ? "at least " : "", static_cast<unsigned long>(bytes));
}
