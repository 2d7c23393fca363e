// The command line: each option and the variable it stands for, values of
// a drive's options, repeated options, --help and --version where they
// stand, unknown options and missing values, and the words left over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/pc/run/command_line.h"
#include "headless_fixture.h"

namespace {

// What the command line tnsetup ARGS... reads as, in a line: the action,
// then each setting as VARIABLE=VALUE [OPTION], the unusable value, the
// ignored words, or the usage error.
std::string Read(const std::vector<std::string>& args) {
  const CommandLine line = fixture::ReadArguments(args);
  switch (line.Do) {
    case CommandLine::Action::Help: return "help";
    case CommandLine::Action::Version: return "version";
    case CommandLine::Action::UsageError: return "usage: " + line.Error;
    case CommandLine::Action::Run: break;
  }
  std::string text = "run";
  for (const GivenSetting& setting : line.Settings) {
    text += " " + setting.Variable + "=" + setting.Value + " [" + setting.Option + "]";
  }
  if (!line.Unusable.empty()) text += " unusable: " + line.Unusable;
  for (const std::string& word : line.IgnoredWords) text += " ignored: " + word;
  return text;
}

struct Case {
  std::vector<std::string> Args;
  std::string Read;
};

void ExpectReads(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& arg : c.Args) args += " " + arg;
    EXPECT_EQ(Read(c.Args), c.Read) << "tnsetup" << args;
  }
}

TEST(CommandLineTest, OptionsStandForTheirVariables) {
  ExpectReads({
      {{}, "run"},
      {{"-d", "C=/c"}, "run TNSETUP_DRIVE_C=/c [--drive C]"},
      {{"--drive", "a=d1:d2"}, "run TNSETUP_DRIVE_A=d1:d2 [--drive A]"},
      {{"--drive=B="}, "run TNSETUP_DRIVE_B= [--drive B]"},
      {{"-dC=x=y"}, "run TNSETUP_DRIVE_C=x=y [--drive C]"},
      {{"--current", "C:\\TN"}, "run TNSETUP_CURRENT=C:\\TN [--current]"},
      {{"-k", "F2 Esc"}, "run TNSETUP_KEYS=F2 Esc [--keys]"},
      {{"--keys=Esc"}, "run TNSETUP_KEYS=Esc [--keys]"},
      {{"-s", "out.txt"}, "run TNSETUP_SCREEN=out.txt [--screen]"},
      {{"--screen", "out.txt"}, "run TNSETUP_SCREEN=out.txt [--screen]"},
      {{"--attributes", "out.attr"}, "run TNSETUP_ATTRIBUTES=out.attr [--attributes]"},
      {{"--video", "mono"}, "run TNSETUP_VIDEO=mono [--video]"},
      {{"--memory", "80000"}, "run TNSETUP_MEMORY=80000 [--memory]"},
      {{"--free", "c=1000"}, "run TNSETUP_FREE_C=1000 [--free C]"},
      {{"--result", "r.txt"}, "run TNSETUP_RESULT=r.txt [--result]"},
      // A unique beginning of a long option is that option, as in GNU programs.
      {{"--mem", "1"}, "run TNSETUP_MEMORY=1 [--memory]"},
      // Several drives; the diskettes of a drive given again follow one another.
      {{"-d", "A=d1", "-d", "C=/c", "-d", "a=d2"},
       "run TNSETUP_DRIVE_A=d1:d2 [--drive A] TNSETUP_DRIVE_C=/c [--drive C]"},
      // Other options given again: the last one counts.
      {{"--memory", "1", "--memory", "2", "--free", "C=1", "--free", "C=2"},
       "run TNSETUP_MEMORY=2 [--memory] TNSETUP_FREE_C=2 [--free C]"},
      // Values are taken as they stand; their checks come with the environment's.
      {{"--memory", "lots", "--video", "grey"}, "run TNSETUP_MEMORY=lots [--memory] TNSETUP_VIDEO=grey [--video]"},
      // A drive's value without its letter cannot be used: the first one is told.
      {{"-d", "/c"}, "run unusable: --drive: expected L=PATH[:PATH...] with a drive letter L from A to Z, not \"/c\""},
      {{"--free", "1=5", "--free", "x"},
       "run unusable: --free: expected L=BYTES with a drive letter L from A to Z, not \"1=5\""},
      {{"-d", "C"}, "run unusable: --drive: expected L=PATH[:PATH...] with a drive letter L from A to Z, not \"C\""},
      // Words that are not options, wherever they stand, and all after "--".
      {{"install", "-k", "Esc", "now"}, "run TNSETUP_KEYS=Esc [--keys] ignored: install ignored: now"},
      {{"--", "--memory", "1"}, "run ignored: --memory ignored: 1"},
      {{"-"}, "run ignored: -"},
  });
}

TEST(CommandLineTest, HelpVersionAndUsageErrors) {
  ExpectReads({
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"--version"}, "version"},
      {{"--vers"}, "version"},
      {{"word", "--memory", "bad", "--help"}, "help"},
      // The first of --help, --version and an error decides.
      {{"--version", "--help"}, "version"},
      {{"--help", "--bogus"}, "help"},
      {{"--bogus", "--help"}, "usage: unknown option '--bogus'"},
      {{"--bogus=1"}, "usage: unknown option '--bogus'"},
      {{"-x"}, "usage: unknown option '-x'"},
      {{"-kEsc", "-q"}, "usage: unknown option '-q'"},
      {{"--v"}, "usage: ambiguous option '--v' (--video, --version)"},
      {{"--help=yes"}, "usage: option '--help' takes no value"},
      {{"--version=2"}, "usage: option '--version' takes no value"},
      {{"-d"}, "usage: option '-d' needs a value"},
      {{"--drive"}, "usage: option '--drive' needs a value"},
      {{"-k"}, "usage: option '-k' needs a value"},
      {{"-s"}, "usage: option '-s' needs a value"},
      {{"--current"}, "usage: option '--current' needs a value"},
      {{"--video"}, "usage: option '--video' needs a value"},
      {{"--memory"}, "usage: option '--memory' needs a value"},
      {{"--free"}, "usage: option '--free' needs a value"},
      {{"--result"}, "usage: option '--result' needs a value"},
      {{"--attributes"}, "usage: option '--attributes' needs a value"},
      {{"--mem"}, "usage: option '--memory' needs a value"},
  });
}

TEST(CommandLineTest, UsageNamesEveryOptionWithItsVariable) {
  const std::string usage = UsageText();
  for (const char* text : {"-d, --drive=L=PATH[:PATH...]",
                           "(TNSETUP_DRIVE_L)",
                           "--current=DOSPATH",
                           "(TNSETUP_CURRENT)",
                           "-k, --keys=SCRIPT",
                           "(TNSETUP_KEYS)",
                           "-s, --screen=FILE",
                           "(TNSETUP_SCREEN)",
                           "--attributes=FILE",
                           "(TNSETUP_ATTRIBUTES)",
                           "--video=mono|colour",
                           "(TNSETUP_VIDEO)",
                           "--memory=BYTES",
                           "(TNSETUP_MEMORY)",
                           "--free=L=BYTES",
                           "(TNSETUP_FREE_L)",
                           "--result=FILE",
                           "(TNSETUP_RESULT)",
                           "-h, --help",
                           "--version"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
  std::size_t start = 0;
  while (start < usage.size()) {
    const std::size_t end = usage.find('\n', start);
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
