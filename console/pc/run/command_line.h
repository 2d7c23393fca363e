// The command line, read as GNU programs read theirs (getopt_long): an
// option for each TNSETUP_ variable, which wins over the variable, and
// --dry-run, --help and --version. The DOS program took no arguments, so words that
// are not options are ignored, as they always were.
#pragma once

#include <string>
#include <vector>

#include "console/pc/run/platform_config.h"

struct CommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action Do = Action::Run;
  // The options' settings, one per variable, for UseCommandLineSettings.
  std::vector<GivenSetting> Settings;
  // A value that cannot be used (a drive option without its "L="): the run
  // cannot start, as with a variable that cannot be used.
  std::string Unusable;
  std::vector<std::string> IgnoredWords;
  // --dry-run: show what the run would do, and do nothing.
  bool DryRun = false;
  // For UsageError: what is wrong, in a line.
  std::string Error;
};

// Reads argv[1..argc-1]. --help and --version end the reading where they
// stand, as does the first unknown option or missing value (UsageError).
CommandLine ReadCommandLine(int argc, char* argv[]);

// The text of --help: the options, each with the variable it stands for.
std::string UsageText();
