#include "frontend/json_run.h"

#include <stdio.h>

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
  DriveFailing = false;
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
  const JsonDriveFacts facts = {&kept, source == SourceDrive, drive, route.label,
                                SerialInReport, &CapturedFailures, status,
                                kept.kind == DriveAta ? &CurrentDriveSettings : NULL};
  JsonDriveObject(json, facts);
  return status;
}

int ReadEveryDrive(JsonWriter* json) {
  int numbers[PresentDrivesRoom];
  const int count = ListDrives(numbers);
  if (count == 0) ExplainEmptyDriveList();
  bool failing = false, failed = count == 0;
  JsonBeginObject(json);
  JsonMemberArray(json, "drives");
  for (int i = 0; i < count; i++) {
    const int status = ReadOneDrive(SourceDrive, numbers[i], json);
    failing = failing || status == ExitDriveFailing;
    failed = failed || status == ExitFailure;
  }
  JsonEndArray(json);
  JsonEndObject(json);
  return failing ? ExitDriveFailing : failed ? ExitFailure : ExitNoFailure;
}

}  // namespace

int RunJson(int drive) {
  StandardOutputAsBytes();
  JsonWriter json = JsonToFile(stdout);
  int status;
  if (FileMode)
    status = ReadOneDrive(SourceDumpFiles, 0, &json);
  else if (drive == JsonEveryDrive)
    status = ReadEveryDrive(&json);
  else
    status = ReadOneDrive(SourceDrive, drive, &json);
  JsonEndDocument(&json);
  fflush(stdout);
  return status;
}

void JsonRefusal(const char* message, int exitStatus) {
  KeptFailures messages;
  messages.count = 1;
  snprintf(messages.text[0], sizeof messages.text[0], "%s", message);
  const JsonDriveFacts facts = {NULL, false, 0, NULL, false, &messages, exitStatus, NULL};
  StandardOutputAsBytes();
  JsonWriter json = JsonToFile(stdout);
  JsonDriveObject(&json, facts);
  JsonEndDocument(&json);
  fflush(stdout);
}
