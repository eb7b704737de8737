#include "frontend/command_line.h"

#include <string.h>

namespace {

const char* const kHelpArguments[] = {"/?", "-?", "-h", "/h"};

// An option asks for an answer instead of a run, or sets a RunOption bit.
struct KnownOption {
  const char* name;
  CommandLineRequest request;
  unsigned option;
};
const KnownOption kOptions[] = {{"--help", RequestHelp, 0},
                                {"--version", RequestVersion, 0},
                                {"--details", RequestRun, OptionDetails},
                                {"--json", RequestRun, OptionJson},
                                {"--drivedb", RequestRun, OptionDriveDatabase},
                                {"--no-drivedb", RequestRun, OptionNoDriveDatabase},
                                {"--test", RequestRun, OptionSelfTest},
                                {"--wait", RequestRun, OptionWait}};
// The options that take a value: after "=" or as the next argument.
const unsigned kValueOptions = OptionDriveDatabase | OptionSelfTest;

// The types --test takes.
struct SelfTestName {
  const char* name;
  SelfTestRequest request;
};
const SelfTestName kSelfTestNames[] = {
    {"short", ShortSelfTest}, {"long", ExtendedSelfTest}, {"abort", AbortSelfTest}};

SelfTestRequest SelfTestOfName(const char* name) {
  for (const SelfTestName& known : kSelfTestNames)
    if (strcmp(name, known.name) == 0) return known.request;
  return NoSelfTest;
}

bool IsHelpArgument(const char* argument) {
  for (const char* help : kHelpArguments)
    if (strcmp(argument, help) == 0) return true;
  return false;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "--name", and one dash before a letter ("-json", "-x"): no drive number
// or option letters begin so. "-h" stays a help argument, "-1" a number.
bool IsOption(const char* argument) {
  if (strncmp(argument, "--", 2) == 0) return true;
  return argument[0] == '-' && IsAsciiLetter(argument[1]) && !IsHelpArgument(argument);
}

// The known option of that name, or NULL; an option that takes a value may
// carry it after "=" (*value then points at it).
const KnownOption* FindOption(const char* option, const char** value) {
  const char* equals = strchr(option, '=');
  const size_t length = equals ? static_cast<size_t>(equals - option) : strlen(option);
  *value = equals ? equals + 1 : NULL;
  for (const KnownOption& known : kOptions)
    if (strlen(known.name) == length && strncmp(option, known.name, length) == 0 &&
        (!equals || (known.option & kValueOptions) != 0))
      return &known;
  return NULL;
}

CommandLine Failed(CommandLineRequest request, const char* offending) {
  CommandLine line = {request, 0, NULL, NULL, NULL, offending, NULL, NoSelfTest};
  return line;
}

}  // namespace

bool IsLettersArgument(const char* text) {
  return text[0] != '\0' && text[strspn(text, "FfNnYy")] == '\0';
}

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line = {RequestRun, 0, NULL, NULL, NULL, NULL, NULL, NoSelfTest};
  CommandLineRequest option = RequestRun;
  for (int i = 1; i < argc; i++) {
    const char* argument = argv[i];
    if (IsOption(argument)) {
      const char* value;
      const KnownOption* known = FindOption(argument, &value);
      if (!known) return Failed(RequestUnknownOption, argument);
      if (known->option & kValueOptions) {
        if (!value && i + 1 < argc) value = argv[++i];
        if (known->option == OptionSelfTest) {
          line.selfTest = SelfTestOfName(value ? value : "");
          if (line.selfTest == NoSelfTest) return Failed(RequestBadTestType, value ? value : "");
        } else {
          if (!value || !value[0]) return Failed(RequestMissingValue, known->name);
          line.driveDatabase = value;
        }
      }
      line.options |= known->option;
      if (option == RequestRun) option = known->request;
    } else if (!line.drive) {
      line.drive = argument;
    } else if (!line.letters && IsLettersArgument(argument)) {
      line.letters = argument;
    } else if (!line.extra) {
      line.extra = argument;
    }
  }
  if (argc >= 2 && IsHelpArgument(argv[1])) return Failed(RequestHelp, NULL);
  if (option != RequestRun) return Failed(option, NULL);
  return line;
}
