#include "stages/failure_causes.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "common/output.h"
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
  FlushConsole();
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

namespace {

const char kRegularOnly[] =
    "drevix reads and writes its report and dump files only as regular files "
    "of the current folder";

// The system's error codes a file open meets, in words.
struct ErrorWords {
  unsigned long error;
  const char* words;
};
const ErrorWords kFileErrors[] = {
    {FileErrorAccessDenied, "this user may not write it there (the file or the folder is read-only)"},
    {FileErrorNotFound, "the current folder is no longer there"},
    {FileErrorSharingViolation, "another program has it open"},
    {FileErrorDiskFull, "the disk is full"},
    {FileErrorTooManyOpen, "too many files are open"},
};

void SayFileError(const char* fileName, const char* what, unsigned long error) {
  for (const ErrorWords& entry : kFileErrors)
    if (entry.error == error) {
      Say("%s cannot be %s: %s.\n", fileName, what, entry.words);
      return;
    }
  Say("%s cannot be %s: system error %lu.\n", fileName, what, error);
}

}  // namespace

void ExplainFileRefused(const char* fileName, FolderFileMode mode,
                        const FolderFileRefusal& refusal) {
  const bool update = mode == FolderFileUpdate;
  switch (refusal.failure) {
    case FolderFileOpened:
      return;
    case FolderFileAbsent:
      if (!update) SayFileError(fileName, "created", refusal.error);
      return;
    case FolderFileLink:
      Say("%s is a symbolic link (or another kind of reparse point): %s, never "
          "through a link, so the link and what it points to are left as they "
          "are.\n", fileName, kRegularOnly);
      return;
    case FolderFileNotRegular:
      Say("%s is not a regular file but a folder, a FIFO or a device: %s, so it "
          "is left as it is.\n", fileName, kRegularOnly);
      return;
    case FolderFileAccessDenied:
      if (update) {
        Say("%s cannot be opened: file mode opens dump files for update (reading "
            "and writing), so a dump file this user may not write, a read-only one "
            "say, is not read either.\n", fileName);
        return;
      }
      break;
    case FolderFileSystemError:
      break;
  }
  SayFileError(fileName, update ? "opened" : "created", refusal.error);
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
