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

// The lines of the reasons of one kind.
struct ReasonLines {
  HealthReasonKind kind;
  DetailLineSink emit;
  void* context;
};

void EmitReasonOfKind(HealthReasonKind kind, const char* text, void* context) {
  const ReasonLines& lines = *static_cast<const ReasonLines*>(context);
  if (kind != lines.kind) return;
  EmitDetailLine(lines.emit, lines.context, "  %s: %s\n", kReasonLabels[kind], text);
}

}  // namespace

const char* HealthVerdictText(HealthVerdict verdict) { return kVerdictTexts[verdict]; }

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
  const HealthReasonKind kinds[] = {ReasonFailing, ReasonWarning, ReasonUnknown};
  for (HealthReasonKind kind : kinds) {
    ReasonLines lines = {kind, emit, context};
    rules(data, EmitReasonOfKind, &lines);
  }
  return verdict;
}
