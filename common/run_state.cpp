#include "common/run_state.h"

#include <string.h>

#include "common/output.h"
#include "device/platform.h"

bool FileMode = false;
bool SerialInReport = false;
bool NoClosingPrompt = false;
int DriveNumber = 0;
bool DetailedView = false;
bool JsonOutput = false;
KeptFailures CapturedFailures;
bool RunFailed = false;
int DriveVerdict = NoDriveVerdict;
const char* const ToolVersion = "0.6a";

FILE* ReportLog = NULL;

TransportKind Transport = TransportAta;
bool SatUsesCdb16 = false;
DriveKindId DriveKind = DriveAta;
unsigned char DriveBusType = 0;

OSVERSIONINFOEXA VersionRecord;
bool UseAtaPassThrough = false;

void ResetRunState(void) {
  FileMode = false;
  SerialInReport = false;
  NoClosingPrompt = false;
  DriveNumber = 0;
  DetailedView = false;
  JsonOutput = false;
  CapturedFailures.count = 0;
  RunFailed = false;
  DriveVerdict = NoDriveVerdict;
  CloseReportLog();
  Transport = TransportAta;
  SatUsesCdb16 = false;
  DriveKind = DriveAta;
  DriveBusType = 0;
  memset(&VersionRecord, 0, sizeof VersionRecord);
  UseAtaPassThrough = false;
}
