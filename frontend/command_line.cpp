#include "frontend/command_line.h"

#include <string.h>

namespace {

const char* const kHelpArguments[] = {"/?", "-?", "-h", "/h"};

struct KnownOption {
  const char* name;
  CommandLineRequest request;
};
const KnownOption kOptions[] = {{"--help", RequestHelp},
                                {"--version", RequestVersion}};

bool IsOption(const char* argument) { return strncmp(argument, "--", 2) == 0; }

// The request of a known option, or RequestUnknownOption.
CommandLineRequest OptionRequest(const char* option) {
  for (const KnownOption& known : kOptions)
    if (strcmp(option, known.name) == 0) return known.request;
  return RequestUnknownOption;
}

bool IsHelpArgument(const char* argument) {
  for (const char* help : kHelpArguments)
    if (strcmp(argument, help) == 0) return true;
  return false;
}

CommandLine Failed(CommandLineRequest request, const char* offending) {
  CommandLine line = {request, NULL, NULL, offending};
  return line;
}

}  // namespace

bool IsLettersArgument(const char* text) {
  return text[0] != '\0' && text[strspn(text, "FfNnYy")] == '\0';
}

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line = {RequestRun, NULL, NULL, NULL};
  CommandLineRequest option = RequestRun;
  const char* extra = NULL;
  for (int i = 1; i < argc; i++) {
    const char* argument = argv[i];
    if (IsOption(argument)) {
      CommandLineRequest request = OptionRequest(argument);
      if (request == RequestUnknownOption) return Failed(request, argument);
      if (option == RequestRun) option = request;
    } else if (!line.drive) {
      line.drive = argument;
    } else if (!line.letters && IsLettersArgument(argument)) {
      line.letters = argument;
    } else if (!extra) {
      extra = argument;
    }
  }
  if (argc >= 2 && IsHelpArgument(argv[1])) return Failed(RequestHelp, NULL);
  if (option != RequestRun) return Failed(option, NULL);
  if (extra) return Failed(RequestExtraArgument, extra);
  return line;
}
