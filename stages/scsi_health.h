// The health lines and the detailed view of a SCSI disk, from what its
// blocks say (stages/scsi_decoding.h), in the style of an NVMe drive's.
#pragma once

#include "stages/health_verdict.h"
#include "stages/scsi_decoding.h"

// The plain run's health lines, "%-20s : %s\n" each: temperature, trip
// temperature, start-stop cycles, grown defects, uncorrected read, write and
// verify errors, and the informational exception in words; "not supported"
// for what the disk did not give.
void EmitScsiHealthLines(const ScsiHealth& health, DetailLineSink emit, void* context);

// The verdict:
//   FAILING  the disk reports an informational exception (page 2Fh, or
//            REQUEST SENSE where the page is missing: ASC other than 0);
//   WARNING  uncorrected read, write or verify errors, grown defects, or
//            the newest self-test failed;
//   unknown  none of those, and the disk does not report informational
//            exceptions (DEXCPT set in mode page 1Ch): PASSED is not known;
//   PASSED   otherwise.
// An unknown verdict is HealthPassed here with *unknown set.
HealthVerdict ScsiHealthVerdict(const ScsiHealth& health, bool* unknown);

// The verdict's reasons, sorted as the view shows them (SortedReasons).
void ScsiHealthReasons(const ScsiHealth& health, HealthReasonSink found, void* context);

// The detailed view after the health lines: the self-test results, one line
// each ("Self-test 1          : Background short, Completed, 1234 h"; "none"
// without any), then the verdict lines ("Health: unknown (informational
// exceptions switched off)" for the unknown one). Returns the verdict.
HealthVerdict EmitScsiDetails(const ScsiHealth& health, DetailLineSink emit, void* context);

// The self-test's kind by its code (byte 4 bits 7:5): "Background short",
// "Background extended", "Foreground short", ...
const char* ScsiSelfTestCodeText(unsigned code);
