#include "stages/scsi_health.h"

#include <stdio.h>

namespace {

enum { ValueBytes = 64 };
const char kNotSupported[] = "not supported";

void Number(bool known, uint64_t value, const char* unit, char* text) {
  if (!known)
    snprintf(text, ValueBytes, "%s", kNotSupported);
  else
    snprintf(text, ValueBytes, "%llu%s", static_cast<unsigned long long>(value), unit);
}

void EmitLine(DetailLineSink emit, void* context, const char* label, const char* value) {
  EmitDetailLine(emit, context, "%-20s : %s\n", label, value);
}

const char* const kCounterNames[3] = {"write", "read", "verify"};

void ScsiRules(const void* data, HealthReasonSink found, void* context) {
  const ScsiHealth& health = *static_cast<const ScsiHealth*>(data);
  char text[ValueBytes];
  if (health.exceptionKnown && health.asc != 0) {
    ScsiExceptionText(health.asc, health.ascq, text, sizeof text);
    FoundReason(found, context, ReasonFailing,
                "informational exception: %s (ASC %02xh, ASCQ %02xh)", text, health.asc,
                health.ascq);
  }
  // Reads first, as the health lines show them.
  const int order[3] = {1, 0, 2};
  for (int i : order)
    if (health.countersKnown[i] && health.uncorrected[i] > 0)
      FoundReason(found, context, ReasonWarning, "uncorrected %s errors: %llu",
                  kCounterNames[i], static_cast<unsigned long long>(health.uncorrected[i]));
  if (health.defectsKnown && health.grownDefects > 0)
    FoundReason(found, context, ReasonWarning, "grown defects: %llu",
                static_cast<unsigned long long>(health.grownDefects));
  if (health.selfTestCount > 0 && health.selfTests[0].number == 1) {
    const ScsiSelfTest& newest = health.selfTests[0];
    if (newest.result >= 3 && newest.result <= 7)
      FoundReason(found, context, ReasonWarning, "the newest self-test failed: %s",
                  ScsiSelfTestResultText(newest.result));
  }
  if (health.exceptionsModeKnown && health.exceptionsOff)
    found(ReasonUnknown, "informational exceptions switched off (DEXCPT)", context);
  if (!health.exceptionKnown)
    found(ReasonUnknown, "no informational exception state", context);
}

struct LineSink {
  DetailLineSink emit;
  void* context;
};

void EmitReason(HealthReasonKind kind, const char* text, void* context) {
  const LineSink& sink = *static_cast<const LineSink*>(context);
  EmitDetailLine(sink.emit, sink.context, "  %s: %s\n", HealthReasonLabel(kind), text);
}

}  // namespace

void EmitScsiHealthLines(const ScsiHealth& health, DetailLineSink emit, void* context) {
  char value[ValueBytes];
  Number(health.temperatureKnown, health.temperature, " C", value);
  EmitLine(emit, context, "Temperature", value);
  Number(health.tripKnown, health.trip, " C", value);
  EmitLine(emit, context, "Trip temperature", value);
  Number(health.startStopKnown, health.startStopCycles, "", value);
  EmitLine(emit, context, "Start-stop cycles", value);
  Number(health.defectsKnown, health.grownDefects, "", value);
  EmitLine(emit, context, "Grown defects", value);
  const char* const labels[3] = {"Uncorrected writes", "Uncorrected reads",
                                 "Uncorrected verifies"};
  const int order[3] = {1, 0, 2};
  for (int i : order) {
    Number(health.countersKnown[i], health.uncorrected[i], "", value);
    EmitLine(emit, context, labels[i], value);
  }
  if (health.exceptionKnown)
    ScsiExceptionText(health.asc, health.ascq, value, sizeof value);
  else
    snprintf(value, sizeof value, "%s", kNotSupported);
  EmitLine(emit, context, "Exception", value);
}

HealthVerdict ScsiHealthVerdict(const ScsiHealth& health, bool* unknown) {
  const HealthVerdict verdict = RulesVerdict(ScsiRules, &health);
  *unknown = verdict == HealthPassed && health.exceptionsModeKnown && health.exceptionsOff;
  return verdict;
}

void ScsiHealthReasons(const ScsiHealth& health, HealthReasonSink found, void* context) {
  SortedReasons(ScsiRules, &health, found, context);
}

const char* ScsiSelfTestCodeText(unsigned code) {
  static const char* const kCodes[8] = {
      "Default",          "Background short", "Background extended", "Reserved (3)",
      "Aborted (4)",      "Foreground short", "Foreground extended", "Reserved (7)"};
  return kCodes[code & 7];
}

HealthVerdict EmitScsiDetails(const ScsiHealth& health, DetailLineSink emit, void* context) {
  if (health.selfTestCount == 0) EmitLine(emit, context, "Self-tests", "none");
  for (int i = 0; i < health.selfTestCount; i++) {
    const ScsiSelfTest& test = health.selfTests[i];
    char label[32];
    snprintf(label, sizeof label, "Self-test %u", test.number);
    EmitDetailLine(emit, context, "%-20s : %s, %s, %u h\n", label,
                   ScsiSelfTestCodeText(test.code), ScsiSelfTestResultText(test.result),
                   test.hours);
  }
  bool unknown = false;
  const HealthVerdict verdict = ScsiHealthVerdict(health, &unknown);
  if (unknown)
    EmitDetailLine(emit, context, "Health: unknown (informational exceptions switched off)\n");
  else
    EmitDetailLine(emit, context, "Health: %s\n", HealthVerdictText(verdict));
  LineSink sink = {emit, context};
  ScsiHealthReasons(health, EmitReason, &sink);
  return verdict;
}
