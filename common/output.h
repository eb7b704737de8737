// Console lines and report lines. On a console every print is flushed at
// once, so a prompt is on screen before input is read; into a file or a pipe
// the text is held and written out in one piece by FlushConsole
// (ConsoleFlushedEachPrint, common/run_state.h). The report log "drevix.txt"
// is stored with CR LF line ends on every system, so one run gives the same
// bytes everywhere, and a run's block reaches it in one write, when it is
// closed.
#pragma once

#include <stdio.h>

#if defined(__GNUC__)
#define DREVIX_PRINTF(formatAt, argsAt) __attribute__((format(printf, formatAt, argsAt)))
#else
#define DREVIX_PRINTF(formatAt, argsAt)
#endif

// The report from here until CloseReportLog: the file opened for appending
// (OpenFolderFile, device/folder_file.h), or NULL for none.
void UseReportLog(FILE* report);
void CloseReportLog(void);

// With JsonOutput (common/run_state.h) nothing below reaches the console or
// the report: Print, Echo and Report go nowhere, and PrintFailure and
// EchoFailure keep their message in CapturedFailures instead.

// Console only.
void Print(const char* format, ...) DREVIX_PRINTF(1, 2);
// Console first, then the report if it is open.
void Echo(const char* format, ...) DREVIX_PRINTF(1, 2);
// As Echo("%s", line), without formatting it again: for lines made whole
// before (the NVMe health lines, the detailed view's rows).
void EchoLine(const char* line);

// A failure message: printed as Print or Echo would print it, and the run
// then counts as failed (RunFailed, common/run_state.h), which gives its exit
// status. Every
// message that says a stage, a file or the report failed goes through these.
void PrintFailure(const char* format, ...) DREVIX_PRINTF(1, 2);
void EchoFailure(const char* format, ...) DREVIX_PRINTF(1, 2);
// The report only, if it is open.
void Report(const char* format, ...) DREVIX_PRINTF(1, 2);

// Writes out the console text held so far. The run flow calls it at the
// end of the run, before the closing prompt and before reading the typed
// line; whatever writes a sentence to standard error calls it first, so the
// sentence follows the output it explains when both go to one file.
void FlushConsole(void);

// Standard output from here on writes its bytes as they are: on Windows it
// leaves text mode, which would store each "\n" as CR LF, so a JSON document
// comes out byte for byte the same on every system. Nothing on Linux.
void StandardOutputAsBytes(void);
