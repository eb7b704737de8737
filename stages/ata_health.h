// The detailed view of an ATA drive's SMART data: each attribute with its
// name, type, threshold and decoded raw value, the temperature, power on
// hours, power cycles and last self-test, and the health verdict.
//
// Input: the 512-byte SMART READ DATA block, the 512-byte SMART READ
// ATTRIBUTE THRESHOLDS block or NULL when there is none, and what SMART
// RETURN STATUS answered. Nothing here talks to a drive or prints.
#pragma once

#include <stdint.h>

#include "stages/attribute_facts.h"
#include "stages/health_verdict.h"

struct AtaDriveSettings;
struct AtaLogView;

// What SMART RETURN STATUS told, as the stage saw it.
enum AtaReturnStatus {
  ReturnStatusNotRead,         // not sent (file mode): never claimed
  ReturnStatusPassed,          // LBA mid/high 4Fh/C2h: no threshold exceeded
  ReturnStatusExceeded,        // LBA mid/high F4h/2Ch: a threshold exceeded
  ReturnStatusNoRegisters,     // sent, but the transport gives no registers back
  ReturnStatusUnknownAnswer};  // registers back, holding neither answer

// The answer the output registers LBA mid and LBA high of RETURN STATUS
// hold: Passed, Exceeded, or UnknownAnswer for any other pair.
AtaReturnStatus ReturnStatusFromRegisters(unsigned lbaMid, unsigned lbaHigh);

// The attribute slots of a SMART READ DATA block.
enum { AtaAttributeSlots = 30 };
// A threshold that is not known: no thresholds block, or no entry for the id.
enum { NoThreshold = -1 };

// The used slots (id not 0) of the data block in slot order, each with the
// threshold of the thresholds block's entry of the same id (the first such
// entry; thresholds may be NULL). Fills up to AtaAttributeSlots rows and
// returns how many.
int AtaAttributes(const unsigned char* smart, const unsigned char* thresholds,
                  AtaAttribute* rows);

// The settings of the drive being shown: its names and raw formats. NULL
// stands for the common settings of a drive that does not say its kind
// (stages/attribute_facts.h). Every function below that names or decodes an
// attribute takes them.
//
// The name of the attribute with this id as smartctl prints it
// ("Reallocated_Sector_Ct", "Unknown_Attribute"), at most AtaNameWidth
// characters.
enum { AtaNameWidth = 23 };
const char* AtaAttributeName(int id, const AtaDriveSettings* drive = NULL);

// Room for a decoded raw value and for a self-test result.
enum { AtaDecodedBytes = DecodedRawBytes };

// The raw value decoded by the attribute's format, as smartctl shows it
// ("1783", "481h+10m", "36 (Min/Max 20/45)"), into AtaDecodedBytes of room.
void AtaDecodedRaw(const AtaAttribute& attribute, char* text,
                   const AtaDriveSettings* drive = NULL);
// The whole decoding: text, numbers and what they are.
void AtaDecode(const AtaAttribute& attribute, const AtaDriveSettings* drive,
               DecodedRaw* decoded);

// The last self-test's result, byte 363 of the data block, into
// AtaDecodedBytes of room: "completed without error", "aborted by the
// host", "failed: read element", "in progress, 30 % left", ...
void AtaSelfTestText(const unsigned char* smart, char* text);
// Whether that result is a failure (the test found a fault).
bool AtaSelfTestFailed(const unsigned char* smart);

// The verdict:
//   FAILING  RETURN STATUS says a threshold was exceeded, or a pre-failure
//            attribute fails now (its threshold is not 0 and its value is
//            at or below it);
//   WARNING  an attribute failed in the past (its worst value is at or
//            below its threshold), an old-age attribute fails now, a count
//            of reallocated (5), pending (197) or offline uncorrectable
//            (198) sectors is above 0 (the count its format shows first),
//            or the last self-test failed;
//   PASSED   otherwise.
// Without a thresholds block the threshold rules cannot be checked, nor
// RETURN STATUS when it was not read or not understood: the view says so.
// With the drive's logs (stages/ata_logs.h, NULL for none) their rules
// (AtaLogRules) count too.
HealthVerdict AtaHealthVerdict(const unsigned char* smart,
                               const unsigned char* thresholds,
                               AtaReturnStatus returnStatus,
                               const AtaDriveSettings* drive = NULL,
                               const AtaLogView* logs = NULL);

// The verdict's reasons, sorted as the view shows them (SortedReasons),
// each with the text the view prints after "  failing: " and the like.
void AtaHealthReasons(const unsigned char* smart, const unsigned char* thresholds,
                      AtaReturnStatus returnStatus, HealthReasonSink found,
                      void* context, const AtaDriveSettings* drive = NULL,
                      const AtaLogView* logs = NULL);

// The rows behind the view's summary lines, NULL where the drive has none
// that decodes to a plausible figure: the temperature (the first of ids
// 194, 190, 9 and 220 in a temperature format, 1 to 127 degrees), the power
// on time (9) and the power cycles (12, in a count format), each at most
// FFFFFFh.
struct AtaSummaryRows {
  const AtaAttribute* temperature;
  const AtaAttribute* powerOnHours;
  const AtaAttribute* powerCycles;
};
AtaSummaryRows AtaSummaryOf(const AtaAttribute* rows, int count,
                            const AtaDriveSettings* drive = NULL);

// The whole detailed view, one line at a time through emit (see
// health_verdict.h), and its verdict as AtaHealthVerdict gives it:
//
//   Drive database: /usr/share/smartmontools/drivedb.h, entry Maxtor ...
//    ID Attribute               Type      Val Worst Thr Raw value
//     5 Reallocated_Sector_Ct   pre-fail  118   118 140 655
//     9 Power_On_Minutes        old-age   214   214   0 481h+10m
//   ...one row per used slot...
//   Temperature          : 44 C
//   Power on hours       : 6684
//   Power cycles         : 22
//   Last self-test       : aborted by the host
//   Health: WARNING
//     warning: reallocated sectors: 655 (id 5)
//     unknown: ...
//
// The first line names where the names came from (AtaDriveSettings'
// source), and only when drive is given. Thr is "-" when the threshold is
// not known. A summary line whose attribute the drive does not have shows
// "-". Temperature is as AtaSummaryOf finds it; the power on hours are the
// whole hours of the attribute's format. With the drive's logs, their lines (EmitAtaLogLines) come before the
// verdict.
HealthVerdict FormatAtaDetails(const unsigned char* smart,
                               const unsigned char* thresholds,
                               AtaReturnStatus returnStatus,
                               DetailLineSink emit, void* context,
                               const AtaDriveSettings* drive = NULL,
                               const AtaLogView* logs = NULL);
