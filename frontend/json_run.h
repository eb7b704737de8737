// A --json run: one JSON document on standard output and nothing else. The
// stages run as in any run, their console text going nowhere and their
// failure messages kept (common/output.h), no dump file written, no report,
// no prompt; the blocks they obtained are then written as drive objects
// (stages/json_drive.h).
#pragma once

// RunJson's drive: every drive the drive list finds.
enum { JsonEveryDrive = -1 };

// Reads the dump files (FileMode), the drive `drive`, or every drive the
// listing finds (JsonEveryDrive), with the detailed reading, and writes the
// document: one drive object, or {"drives": [...]} with one object per
// listed drive in drive order, each drive read afresh (its own messages,
// transport and exit status). Returns the exit status: one drive's as with
// --details; for every drive 3 when any is FAILING, else 1 when any had a
// failure or none was listed, else 0. JsonOutput and the letters' settings
// are set before.
int RunJson(int drive);

// The document of a command line that names no drive to read: the tool's
// object alone, its one message and its exit status.
void JsonRefusal(const char* message, int exitStatus);
