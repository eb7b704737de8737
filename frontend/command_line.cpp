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
                                {"--json", RequestRun, OptionJson}};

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

// The known option of that name, or NULL.
const KnownOption* FindOption(const char* option) {
  for (const KnownOption& known : kOptions)
    if (strcmp(option, known.name) == 0) return &known;
  return NULL;
}

CommandLine Failed(CommandLineRequest request, const char* offending) {
  CommandLine line = {request, 0, NULL, NULL, NULL, offending};
  return line;
}

}  // namespace

bool IsLettersArgument(const char* text) {
  return text[0] != '\0' && text[strspn(text, "FfNnYy")] == '\0';
}

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line = {RequestRun, 0, NULL, NULL, NULL, NULL};
  CommandLineRequest option = RequestRun;
  for (int i = 1; i < argc; i++) {
    const char* argument = argv[i];
    if (IsOption(argument)) {
      const KnownOption* known = FindOption(argument);
      if (!known) return Failed(RequestUnknownOption, argument);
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
