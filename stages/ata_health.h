// The detailed view of an ATA drive's SMART data: each attribute with its
// name, type, threshold and decoded raw value, the temperature, power on
// hours, power cycles and last self-test, and the health verdict.
//
// Input: the 512-byte SMART READ DATA block, the 512-byte SMART READ
// ATTRIBUTE THRESHOLDS block or NULL when there is none, and what SMART
// RETURN STATUS answered. Nothing here talks to a drive or prints.
#pragma once

#include <stdint.h>

#include "stages/health_verdict.h"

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

// One used slot of the data block.
struct AtaAttribute {
  int id;
  unsigned flags;  // bit 0: pre-failure, else old-age
  int value;
  int worst;
  int threshold;   // 0-255, or NoThreshold
  uint64_t raw;    // 48 bits
};

// The used slots (id not 0) of the data block in slot order, each with the
// threshold of the thresholds block's entry of the same id (the first such
// entry; thresholds may be NULL). Fills up to AtaAttributeSlots rows and
// returns how many.
int AtaAttributes(const unsigned char* smart, const unsigned char* thresholds,
                  AtaAttribute* rows);

// The name of the attribute with this id, as users know it: "Reallocated
// sectors", "Power on hours", ...; "Unknown attribute" for an id not in the
// table. At most AtaNameWidth characters.
enum { AtaNameWidth = 22 };
const char* AtaAttributeName(int id);

// Room for a decoded raw value and for a self-test result.
enum { AtaDecodedBytes = 48 };

// The raw value decoded where its meaning is customary, into AtaDecodedBytes
// of room; "" where it is not:
//   190, 194 temperature: raw byte 0 in degrees Celsius, "31 C", with the
//            lowest and highest when the raw value holds them plausibly,
//            "30 C (26-34)";
//   9 power on hours: the low 32 bits, "6684 h";
//   12 power cycles: the low 32 bits, "22 cycles";
//   5 reallocated sectors: the low 16 bits (some drives keep other counts
//     above them), 197 pending and 198 offline uncorrectable sectors: the
//     whole raw value; "655 sectors", "1 sector".
void AtaDecodedRaw(const AtaAttribute& attribute, char* text);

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
//            (198) sectors is above 0, or the last self-test failed;
//   PASSED   otherwise.
// Without a thresholds block the threshold rules cannot be checked, nor
// RETURN STATUS when it was not read or not understood: the view says so.
// With the drive's logs (stages/ata_logs.h, NULL for none) their rules
// (AtaLogRules) count too.
HealthVerdict AtaHealthVerdict(const unsigned char* smart,
                               const unsigned char* thresholds,
                               AtaReturnStatus returnStatus,
                               const AtaLogView* logs = NULL);

// The verdict's reasons, sorted as the view shows them (SortedReasons),
// each with the text the view prints after "  failing: " and the like.
void AtaHealthReasons(const unsigned char* smart, const unsigned char* thresholds,
                      AtaReturnStatus returnStatus, HealthReasonSink found,
                      void* context, const AtaLogView* logs = NULL);

// The rows behind the view's summary lines, NULL where the drive has none:
// the temperature (id 194, else 190), power on hours (9), power cycles (12).
struct AtaSummaryRows {
  const AtaAttribute* temperature;
  const AtaAttribute* powerOnHours;
  const AtaAttribute* powerCycles;
};
AtaSummaryRows AtaSummaryOf(const AtaAttribute* rows, int count);
// What the summary lines show of them: degrees Celsius (raw byte 0), and
// the hours and cycles (the low 32 bits of the raw value).
unsigned AtaTemperatureCelsius(uint64_t raw);
uint32_t AtaSummaryCount(uint64_t raw);

// The whole detailed view, one line at a time through emit (see
// health_verdict.h), and its verdict as AtaHealthVerdict gives it:
//
//    ID Attribute              Type      Val Worst Thr             Raw Decoded
//     5 Reallocated sectors    pre-fail  118   118 140             655 655 sectors
//   ...one row per used slot...
//   Temperature          : 44 C
//   Power on hours       : 6684
//   Power cycles         : 22
//   Last self-test       : aborted by the host
//   Health: WARNING
//     warning: reallocated sectors: 655 (id 5)
//     unknown: ...
//
// Thr is "-" when the threshold is not known. A summary line whose
// attribute the drive does not have shows "-". Temperature is id 194's,
// else id 190's.
// With the drive's logs, their lines (EmitAtaLogLines) come before the
// verdict.
HealthVerdict FormatAtaDetails(const unsigned char* smart,
                               const unsigned char* thresholds,
                               AtaReturnStatus returnStatus,
                               DetailLineSink emit, void* context,
                               const AtaLogView* logs = NULL);
