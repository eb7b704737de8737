// The detailed view of an NVMe drive's SMART / Health Information log: the
// data read and written in terabytes, and the health verdict. The health
// lines themselves are FormatHealthLine's (stages/nvme_decoding.h); these
// lines follow them.
#pragma once

#include "stages/health_verdict.h"

struct NvmeLogView;

// Room for a count of data units in terabytes ("1234.57 TB") and its zero:
// a 128-bit count of units needs at most 37 digits.
enum { TerabyteTextBytes = 48 };

// The 128-bit little-endian count of data units at units (a unit is
// 1000 x 512 = 512,000 bytes) in decimal terabytes (10^12 bytes) with two
// decimals, rounded half up, exact for every count: "0.00 TB", "1.02 TB".
void DataUnitsTerabytes(const unsigned char* units, char* text);

// The verdict:
//   FAILING  any bit of the critical warning (byte 0) is set;
//   WARNING  percentage used (byte 5) is 100 or more, the available spare
//            (byte 3) is below its threshold (byte 4), or the media and
//            data integrity errors (bytes 160-175) are above 0;
//   PASSED   otherwise.
// With the drive's other logs (stages/nvme_logs.h, NULL for none) their
// rules (NvmeLogRules) count too.
HealthVerdict NvmeHealthVerdict(const unsigned char* log, const NvmeLogView* logs = NULL);

// The verdict's reasons, sorted as the view shows them (SortedReasons).
void NvmeHealthReasons(const unsigned char* log, HealthReasonSink found, void* context,
                       const NvmeLogView* logs = NULL);

// The lines after the health lines, one at a time through emit (see
// health_verdict.h), and the verdict NvmeHealthVerdict gives:
//
//   Data read            : 1.02 TB
//   Data written         : 0.51 TB
//   Health: FAILING
//     failing: available spare below its threshold
//     failing: reliability degraded
// With the other logs, their lines (EmitNvmeLogLines) come before the
// verdict.
HealthVerdict FormatNvmeDetails(const unsigned char* log, DetailLineSink emit,
                                void* context, const NvmeLogView* logs = NULL);
