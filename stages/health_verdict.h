// The health verdict of a drive and the lines that show it, shared by the
// ATA and the NVMe detailed views: the verdict, the reasons behind it, and
// the one way both hand their lines out.
#pragma once

#include "common/output.h"

// The verdict, from good to bad. A caller maps it to what it needs (the
// exit status of a run whose drive is failing, say).
enum HealthVerdict { HealthPassed, HealthWarning, HealthFailing };

// "PASSED", "WARNING" or "FAILING".
const char* HealthVerdictText(HealthVerdict verdict);

// Room for one line of a detailed view, its line end and its zero.
enum { DetailLineBytes = 128 };

// Receives the lines of a detailed view one at a time, in order. Each line
// ends in "\n" and is at most DetailLineBytes - 1 characters; context is
// what the caller handed in along with the sink.
typedef void (*DetailLineSink)(const char* line, void* context);

// Formats one line into DetailLineBytes of room and hands it to emit.
void EmitDetailLine(DetailLineSink emit, void* context, const char* format, ...)
    DREVIX_PRINTF(3, 4);

// What a reason says about the drive: it makes the verdict FAILING or
// WARNING, or it names a check that could not be made (the verdict stays as
// the other reasons make it, and the line says so).
enum HealthReasonKind { ReasonFailing, ReasonWarning, ReasonUnknown };

// Receives each reason a set of rules finds.
typedef void (*HealthReasonSink)(HealthReasonKind kind, const char* text,
                                 void* context);
// Formats a reason's text into DetailLineBytes of room and hands it to found.
void FoundReason(HealthReasonSink found, void* context, HealthReasonKind kind,
                 const char* format, ...) DREVIX_PRINTF(4, 5);

// A set of rules over a drive's data: calls found once for each reason, in
// a fixed order, and nothing else. Run more than once per view.
typedef void (*HealthRules)(const void* data, HealthReasonSink found,
                            void* context);

// The verdict the rules give: FAILING with any failing reason, WARNING with
// any warning, PASSED otherwise.
HealthVerdict RulesVerdict(HealthRules rules, const void* data);

// "failing", "warning" or "unknown", as the verdict lines label the kind.
const char* HealthReasonLabel(HealthReasonKind kind);

// Hands each reason the rules find to found in the order the verdict lines
// show them: the failing ones first, then the warnings, then the unknown
// checks, each kind in the order the rules find them.
void SortedReasons(HealthRules rules, const void* data, HealthReasonSink found,
                   void* context);

// The verdict lines: "Health: <verdict>", then one line per reason, the
// failing ones first, then the warnings, then the unknown checks, each as
// "  failing: <text>", "  warning: <text>" or "  unknown: <text>".
// Returns the verdict.
HealthVerdict EmitVerdictLines(HealthRules rules, const void* data,
                               DetailLineSink emit, void* context);

// The verdict line of a view whose SMART block did not arrive whole (no dump
// file, a short one, a failed read): "Health: unknown (no SMART data)", and
// no verdict; nothing is judged from a block that is not the drive's.
void EmitNoDataVerdict(DetailLineSink emit, void* context);
