#include "common/output.h"

#include <stdarg.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "common/run_state.h"

namespace {

// Room for the longest line block the tool echoes (three 40-character fields
// and their labels), with plenty to spare.
enum { LineBytes = 1024 };

// Room for a whole run's report block, so the block reaches the file in one
// write when the report is closed and runs appending at the same time never
// mix inside it.
enum { ReportBufferBytes = 64 * 1024 };
char reportBuffer[ReportBufferBytes];

// Appends text to the report, each "\n" stored as CR LF.
void WriteReport(const char* text, size_t length) {
  char stored[2 * LineBytes];
  size_t n = 0;
  for (size_t i = 0; i < length; i++) {
    if (text[i] == '\n') stored[n++] = '\r';
    stored[n++] = text[i];
  }
  fwrite(stored, 1, n, ReportLog);
}

void FlushConsoleIfEachPrint(void) {
  if (ConsoleFlushedEachPrint) fflush(stdout);
}

DREVIX_PRINTF(2, 0) size_t Format(char* line, const char* format, va_list args) {
  int length = vsnprintf(line, LineBytes, format, args);
  if (length < 0) return 0;
  return static_cast<size_t>(length) < LineBytes ? length : LineBytes - 1;
}

}  // namespace

// Opened as binary, for appending: the CR LF line ends are written by
// WriteReport.
void UseReportLog(FILE* report) {
  ReportLog = report;
  if (ReportLog) setvbuf(ReportLog, reportBuffer, _IOFBF, sizeof reportBuffer);
}

void CloseReportLog(void) {
  if (ReportLog) fclose(ReportLog);
  ReportLog = NULL;
}

namespace {

// A failure message kept for the JSON document, as it would have been shown.
DREVIX_PRINTF(1, 0) void KeepList(const char* format, va_list args) {
  if (CapturedFailures.count >= MostKeptFailures) return;
  vsnprintf(CapturedFailures.text[CapturedFailures.count++], KeptFailureBytes, format, args);
}

DREVIX_PRINTF(1, 0) void PrintList(const char* format, va_list args) {
  if (JsonOutput) return;
  vfprintf(stdout, format, args);
  FlushConsoleIfEachPrint();
}

// Console first, then the report if it is open.
void EchoText(const char* text, size_t length) {
  fwrite(text, 1, length, stdout);
  FlushConsoleIfEachPrint();
  if (ReportLog) WriteReport(text, length);
}

DREVIX_PRINTF(1, 0) void EchoList(const char* format, va_list args) {
  if (JsonOutput) return;
  char line[LineBytes];
  EchoText(line, Format(line, format, args));
}

}  // namespace

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintList(format, args);
  va_end(args);
}

void Echo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  EchoList(format, args);
  va_end(args);
}

void EchoLine(const char* line) {
  if (JsonOutput) return;
  EchoText(line, strnlen(line, LineBytes - 1));
}

void PrintFailure(const char* format, ...) {
  RunFailed = true;
  va_list args;
  va_start(args, format);
  if (JsonOutput)
    KeepList(format, args);
  else
    PrintList(format, args);
  va_end(args);
}

void EchoFailure(const char* format, ...) {
  RunFailed = true;
  va_list args;
  va_start(args, format);
  if (JsonOutput)
    KeepList(format, args);
  else
    EchoList(format, args);
  va_end(args);
}

void Report(const char* format, ...) {
  if (!ReportLog || JsonOutput) return;
  char line[LineBytes];
  va_list args;
  va_start(args, format);
  size_t length = Format(line, format, args);
  va_end(args);
  WriteReport(line, length);
}

void FlushConsole(void) { fflush(stdout); }

void StandardOutputAsBytes(void) {
  fflush(stdout);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}
