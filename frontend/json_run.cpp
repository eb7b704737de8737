#include "frontend/json_run.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "common/json_writer.h"
#include "common/output.h"
#include "common/run_state.h"
#include "device/drive_access.h"
#include "frontend/run_tool.h"
#include "stages/drive_database.h"
#include "stages/failure_causes.h"
#include "stages/json_drive.h"
#include "stages/stages.h"

namespace {

// One drive (or the dump pair) read as a run reads it, from a fresh start of
// what a run learns of its drive, and its object written. Returns its exit
// status.
int ReadOneDrive(DataSource source, int drive, JsonWriter* json) {
  ForgetFailureCauses();
  CapturedFailures.count = 0;
  RunFailed = false;
  DriveVerdict = NoDriveVerdict;
  DriveNumber = drive;
  DriveBusType = 0;
  SatUsesCdb16 = false;
  SelectPassThroughMethod();
  // The dump pair's kind comes from id.bin: no drive is opened for it.
  if (source == SourceDrive) QueryBusType(DriveNumber);
  const BusRoute& route = ChooseTransport();
  KeptBlocks kept;
  RunDataStages(source, route.kind, &kept);
  const int status = RunExitStatus();
  const bool fromDrive = source == SourceDrive;
  char name[DeviceNameBytes];
  DriveDeviceName(drive, name);
  const JsonDriveFacts facts = {&kept, fromDrive, drive, route.label,
                                SerialInReport, &CapturedFailures, status,
                                fromDrive ? name : NULL,
                                fromDrive ? DriveDeviceType() : NULL,
                                kept.kind == DriveAta ? &CurrentDriveSettings : NULL};
  JsonDriveObject(json, facts);
  return status;
}

// Every drive the system has, whether this user may open it or not: one it
// cannot open still has its object, with its failure messages.
int ReadEveryDrive(JsonWriter* json) {
  int numbers[PresentDrivesRoom];
  const int count = PresentDrives(numbers);
  if (count == 0) ExplainEmptyDriveList();
  int status = count == 0 ? ExitFailure : ExitNoFailure;
  JsonBeginObject(json);
  JsonMemberArray(json, "drives");
  for (int i = 0; i < count; i++)
    status = WorseExitStatus(status, ReadOneDrive(SourceDrive, numbers[i], json));
  JsonEndArray(json);
  JsonEndObject(json);
  return status;
}

// Ends the document on standard output. False, with the reason on standard
// error, when some of it could not be written (a full disk, a closed output).
bool EndDocument(JsonWriter* json) {
  JsonEndDocument(json);
  const bool flushed = fflush(stdout) == 0;
  const int reason = errno;
  if (flushed && !ferror(stdout)) return true;
  fprintf(stderr, "The JSON document could not be written whole: %s.\n", strerror(reason));
  return false;
}

}  // namespace

int RunJson(const int* drive) {
  StandardOutputAsBytes();
  JsonWriter json = JsonToFile(stdout);
  int status;
  if (FileMode)
    status = ReadOneDrive(SourceDumpFiles, 0, &json);
  else if (!drive)
    status = ReadEveryDrive(&json);
  else
    status = ReadOneDrive(SourceDrive, *drive, &json);
  if (!EndDocument(&json)) status = WorseExitStatus(status, ExitFailure);
  return status;
}

void JsonRefusal(const char* message, int exitStatus) {
  KeptFailures messages;
  messages.count = 1;
  snprintf(messages.text[0], sizeof messages.text[0], "%s", message);
  const JsonDriveFacts facts = {NULL, false, 0, NULL, false, &messages, exitStatus, NULL, NULL, NULL};
  StandardOutputAsBytes();
  JsonWriter json = JsonToFile(stdout);
  JsonDriveObject(&json, facts);
  EndDocument(&json);
}
