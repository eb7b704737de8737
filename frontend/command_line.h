// The command line: options (every argument that begins with "--", or with
// one "-" and a letter), the drive argument (the first other argument) and
// an optional second argument of option letters alone.
#pragma once

enum CommandLineRequest {
  RequestRun,            // read a drive (or the dump files)
  RequestHelp,           // the usage text
  RequestVersion,        // the banner alone
  RequestUnknownOption,  // an option the program does not know
  RequestMissingValue,   // an option that takes a value, given none
  RequestBadTestType     // --test without short, long or abort after it
};

// What --test TYPE asks the drive to do.
enum SelfTestRequest { NoSelfTest, ShortSelfTest, ExtendedSelfTest, AbortSelfTest };

// Options that change what a run shows, as bits of CommandLine::options.
enum RunOption {
  OptionDetails = 1,  // --details: thresholds, the drive's verdict, the
                      // detailed view
  OptionJson = 2,     // --json: one JSON document on standard output and
                      // nothing else; the detailed reading
  OptionDriveDatabase = 4,    // --drivedb FILE, --drivedb=FILE: the drive
                              // database to read
  OptionNoDriveDatabase = 8,  // --no-drivedb: none, the common names
  OptionWait = 16,            // --wait: with --test, follow the test to its end
  OptionSelfTest = 32         // --test TYPE, --test=TYPE: start or abort a
                              // self-test (CommandLine::selfTest)
};

struct CommandLine {
  CommandLineRequest request;
  unsigned options;  // RunOption bits
  // The drive argument (a number and option letters, or a drive's path) and
  // the letters argument; NULL when not given.
  const char* drive;
  const char* letters;
  // The first other argument with no place (a second argument that is not
  // letters alone, or a third), or NULL. After a drive number it is ignored,
  // as every argument after the first always was; after a drive's path it is
  // an error.
  const char* extra;
  // The argument that made the request an error.
  const char* offending;
  // The FILE of --drivedb, or NULL.
  const char* driveDatabase;
  // --test TYPE or --test=TYPE: short, long or abort.
  SelfTestRequest selfTest;
};

// Sorts the arguments argv[1] to argv[argc - 1]. "--test" takes the next
// argument as its type, "--test=TYPE" its own. "/?", "-?", "-h" and "/h"
// ask for help as the first argument only; "--help" and "--version" wherever
// they stand, the first of them deciding. An unknown option ("--name" or
// "-name" the program does not know) comes before everything else.
CommandLine ReadCommandLine(int argc, char** argv);

// True when text is one or more of the option letters F, N and Y, any case.
bool IsLettersArgument(const char* text);
