// A --json run: one JSON document on standard output and nothing else. The
// stages run as in any run, their console text going nowhere and their
// failure messages kept (common/output.h), no dump file written, no report,
// no prompt; the blocks they obtained are then written as drive objects
// (stages/json_drive.h).
#pragma once

// Reads the dump files (FileMode), the drive *drive, or every drive the
// listing finds (drive NULL), with the detailed reading, and writes the
// document: one drive object, or {"drives": [...]} with one object per
// listed drive in drive order, each drive read afresh (its own messages,
// transport and exit status). Returns the exit status: one drive's as with
// --details; for every drive the worst of theirs (WorseExitStatus), 1 when
// none was listed; 1 too, unless a drive is FAILING, when the document could
// not be written whole. JsonOutput and the letters' settings are set before.
int RunJson(const int* drive);

// The document of a command line that names no drive to read: the tool's
// object alone, its one message and its exit status.
void JsonRefusal(const char* message, int exitStatus);
