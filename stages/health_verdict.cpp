#include "stages/health_verdict.h"

#include <stdarg.h>
#include <stdio.h>

namespace {

const char* const kVerdictTexts[] = {"PASSED", "WARNING", "FAILING"};
const char* const kReasonLabels[] = {"failing", "warning", "unknown"};

void RaiseVerdict(HealthReasonKind kind, const char*, void* context) {
  HealthVerdict& verdict = *static_cast<HealthVerdict*>(context);
  HealthVerdict level = kind == ReasonFailing   ? HealthFailing
                        : kind == ReasonWarning ? HealthWarning
                                                : HealthPassed;
  if (level > verdict) verdict = level;
}

// The reasons of one kind, handed on.
struct ReasonsOfKind {
  HealthReasonKind kind;
  HealthReasonSink found;
  void* context;
};

void PassReasonOfKind(HealthReasonKind kind, const char* text, void* context) {
  const ReasonsOfKind& sorted = *static_cast<const ReasonsOfKind*>(context);
  if (kind == sorted.kind) sorted.found(kind, text, sorted.context);
}

// The lines of the reasons.
struct ReasonLines {
  DetailLineSink emit;
  void* context;
};

void EmitReasonLine(HealthReasonKind kind, const char* text, void* context) {
  const ReasonLines& lines = *static_cast<const ReasonLines*>(context);
  EmitDetailLine(lines.emit, lines.context, "  %s: %s\n", kReasonLabels[kind], text);
}

}  // namespace

const char* HealthVerdictText(HealthVerdict verdict) { return kVerdictTexts[verdict]; }

const char* HealthReasonLabel(HealthReasonKind kind) { return kReasonLabels[kind]; }

void EmitDetailLine(DetailLineSink emit, void* context, const char* format, ...) {
  char line[DetailLineBytes];
  va_list arguments;
  va_start(arguments, format);
  int length = vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  // A line cut short still ends as a line.
  if (length >= static_cast<int>(sizeof line)) line[sizeof line - 2] = '\n';
  emit(line, context);
}

void FoundReason(HealthReasonSink found, void* context, HealthReasonKind kind,
                 const char* format, ...) {
  char text[DetailLineBytes];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  found(kind, text, context);
}

HealthVerdict RulesVerdict(HealthRules rules, const void* data) {
  HealthVerdict verdict = HealthPassed;
  rules(data, RaiseVerdict, &verdict);
  return verdict;
}

HealthVerdict EmitVerdictLines(HealthRules rules, const void* data,
                               DetailLineSink emit, void* context) {
  HealthVerdict verdict = RulesVerdict(rules, data);
  EmitDetailLine(emit, context, "Health: %s\n", HealthVerdictText(verdict));
  ReasonLines lines = {emit, context};
  SortedReasons(rules, data, EmitReasonLine, &lines);
  return verdict;
}

void EmitNoDataVerdict(DetailLineSink emit, void* context) {
  EmitDetailLine(emit, context, "Health: unknown (no SMART data)\n");
}

void SortedReasons(HealthRules rules, const void* data, HealthReasonSink found,
                   void* context) {
  const HealthReasonKind kinds[] = {ReasonFailing, ReasonWarning, ReasonUnknown};
  for (HealthReasonKind kind : kinds) {
    ReasonsOfKind sorted = {kind, found, context};
    rules(data, PassReasonOfKind, &sorted);
  }
}
