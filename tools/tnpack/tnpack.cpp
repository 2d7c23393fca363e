// tnpack: makes, lists, checks and expands the distribution archives that
// the setup program installs from, with the same decoder and the same
// rules for member names.
//
// Exit code 0 on success; 1 after a message on standard error when a
// command fails or finds a fault; 2 with one line on standard error and a
// pointer to --help when the command line is wrong.

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/leaf/option_problem.h"
#include "tools/tnpack/commands.h"
#include "tools/tnpack/output_files.h"

#ifndef TNPACK_VERSION
// Must be a string literal: Run joins it to "tnpack " at compile time.
#define TNPACK_VERSION "unknown"
#endif

namespace {

// Ends in a newline because UsageError and Run print it as it is; Help begins with an empty line
// because it is printed right after it.
constexpr const char* Usage =
    "usage: tnpack create [-C DIR] ARCHIVE FILE...\n"
    "       tnpack list ARCHIVE\n"
    "       tnpack extract [-f] [-s] ARCHIVE DIR\n"
    "       tnpack verify ARCHIVE... [-a DIR [TYPEFACE_DIR]]\n"
    "       tnpack -h | --help | -V | --version\n";

constexpr const char* Help =
    "\n"
    "  create   pack the files into ARCHIVE, each under its base name; an existing\n"
    "           ARCHIVE (or the file a link there names) is replaced only once the\n"
    "           new one is complete\n"
    "  list     name, original size and compressed size of every member, and the\n"
    "           totals\n"
    "  extract  expand every member below DIR, made when missing, as are the\n"
    "           folders that member names hold; each file gets its name once it\n"
    "           is written in full\n"
    "  verify   check what the setup program checks before it installs; with -a,\n"
    "           compare every member with the file installed from it\n"
    "\n"
    "ARCHIVE - is standard output for create, standard input for the others.\n"
    "\n"
    "Options:\n"
    "  -C, --directory DIR   create: read each FILE below DIR and store it under its\n"
    "                        path there (SUB/X.TXT as SUB\\X.TXT)\n"
    "  -f, --force           extract: replace existing files\n"
    "  -s, --sync            extract: flush the files to the disk before they get\n"
    "                        their names, once for all, so that a crash leaves\n"
    "                        no name short\n"
    "  -a, --against DIR [TYPEFACE_DIR]\n"
    "                        verify: compare with the files installed in DIR\n"
    "                        (\".OTL\" members in TYPEFACE_DIR when given)\n"
    "  -h, --help            print this help\n"
    "  -V, --version         print the version\n"
    "\n"
    "Exit status: 0 success, 1 failure or a fault found, 2 wrong command line.\n";

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "tnpack: %s\nTry 'tnpack --help' for more information.\n", problem.c_str());
  return 2;
}

constexpr int HelpCode = 'h';
constexpr int VersionCode = 'V';

// Every option, for getopt_long; each but --help and --version belongs to
// one command.
constexpr option LongOptions[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"force", no_argument, nullptr, 'f'},
    {"sync", no_argument, nullptr, 's'},
    {"against", no_argument, nullptr, 'a'},
    {"help", no_argument, nullptr, HelpCode},
    {"version", no_argument, nullptr, VersionCode},
    {nullptr, 0, nullptr, 0},
};
// '-' first: operands come back in place (code 1), since --against splits
// them; ':' next: a missing value is told from an unknown option.
constexpr const char* ShortOptions = "-:C:fsahV";

// The command option code belongs to (C, f, s or a).
const char* CommandOfOption(int code) {
  switch (code) {
    case 'C': return "create";
    case 'f':
    case 's': return "extract";
    default: return "verify";
  }
}

// The command line read: the command, its operands and options.
struct Arguments {
  enum class Action { Run, ShowHelp, ShowVersion };
  Action Do = Action::Run;
  std::string Command;
  std::vector<std::string> Operands;
  std::string Directory;
  bool Force = false;
  bool Sync = false;
  // -1 while --against is not given. For "verify A B -a D T" it is 2: operands 0 and 1 are
  // archives, 2 and 3 are folders.
  int AgainstAt = -1;  // operands from here on follow --against
};

// Takes option code (with its value) for the command; false with the
// problem when the command has no such option or the value is unusable.
bool Take(int code, const char* value, Arguments& arguments, std::string& problem) {
  const std::string name = LongOptionName(LongOptions, code);
  if (arguments.Command.empty()) {
    problem = "the command comes before option '" + name + "'";
    return false;
  }
  if (arguments.Command != CommandOfOption(code)) {
    problem = "option '" + name + "' is for " + CommandOfOption(code) + ", not " + arguments.Command;
    return false;
  }
  switch (code) {
    case 'C':
      if (*value == '\0') {
        problem = "--directory needs a folder";
        return false;
      }
      arguments.Directory = value;
      return true;
    case 'f': arguments.Force = true; return true;
    case 's': arguments.Sync = true; return true;
    default:
      if (arguments.AgainstAt >= 0) {
        problem = "--against is given twice";
        return false;
      }
      arguments.AgainstAt = static_cast<int>(arguments.Operands.size());
      return true;
  }
}

// The first operand is the command, the others its own.
bool TakeOperand(const char* word, Arguments& arguments, std::string& problem) {
  if (!arguments.Command.empty()) {
    arguments.Operands.emplace_back(word);
    return true;
  }
  arguments.Command = word;
  for (const char* command : {"create", "list", "extract", "verify"}) {
    if (arguments.Command == command) return true;
  }
  problem = "unknown command " + arguments.Command;
  return false;
}

// The command first, then its options and operands in any order, as GNU
// programs take them (getopt_long: "-C DIR", "-CDIR", "--directory=DIR",
// "--dir DIR", letters grouped as "-fs", "--" ending the options); a lone
// "-" is an operand. --help and --version stand anywhere.
bool Parse(int argc, char** argv, Arguments& arguments, std::string& problem) {
  optind = 0;  // a fresh start (glibc)
  opterr = 0;  // the messages are ours
  int code = 0;
  while ((code = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr)) != -1) {
    if (code == '?' || code == ':') {
      problem = OptionProblem(LongOptions, argc, argv, code);
      return false;
    }
    if (code == HelpCode || code == VersionCode) {
      arguments.Do = code == HelpCode ? Arguments::Action::ShowHelp : Arguments::Action::ShowVersion;
      return true;
    }
    if (code == 1) {
      if (!TakeOperand(optarg, arguments, problem)) return false;
    } else if (!Take(code, optarg, arguments, problem)) {
      return false;
    }
  }
  for (int index = optind; index < argc; ++index) {
    if (!TakeOperand(argv[index], arguments, problem)) return false;
  }
  if (arguments.Command.empty()) problem = "no command given";
  return !arguments.Command.empty();
}

int Run(int argc, char** argv) {
  Arguments arguments;
  std::string problem;
  if (!Parse(argc, argv, arguments, problem)) return UsageError(problem);
  if (arguments.Do == Arguments::Action::ShowHelp) {
    std::fputs(Usage, stdout);
    std::fputs(Help, stdout);
    return 0;
  }
  if (arguments.Do == Arguments::Action::ShowVersion) {
    std::puts("tnpack " TNPACK_VERSION);
    return 0;
  }
  const std::string& command = arguments.Command;
  const std::vector<std::string>& operands = arguments.Operands;
  const size_t count = operands.size();

  RemoveTemporaryOnSignals();
  if (command == "create") {
    if (count < 2) return UsageError("create needs an archive and at least one file");
    return CreateArchive(operands[0], std::vector<std::string>(operands.begin() + 1, operands.end()),
                         arguments.Directory);
  }
  if (command == "list") {
    if (count != 1) return UsageError("list takes one archive");
    return ListArchive(operands[0]);
  }
  if (command == "extract") {
    if (count != 2) return UsageError("extract takes an archive and a folder");
    return ExtractArchive(operands[0], operands[1], arguments.Force, arguments.Sync);
  }
  const size_t archives = arguments.AgainstAt < 0 ? count : static_cast<size_t>(arguments.AgainstAt);
  const size_t folders = count - archives;
  if (archives == 0) return UsageError("verify needs at least one archive");
  if (arguments.AgainstAt >= 0 && (folders < 1 || folders > 2)) {
    return UsageError("--against takes a folder and, for the typeface members, a second one");
  }
  const std::vector<std::string> paths(operands.begin(), operands.begin() + static_cast<std::ptrdiff_t>(archives));
  if (std::count(paths.begin(), paths.end(), "-") > 1) return UsageError("standard input can be read only once");
  return VerifyArchives(paths, folders > 0 ? operands[archives] : "", folders > 1 ? operands[archives + 1] : "");
}

}  // namespace

// The flush is done here because one at exit could no longer change the status; ferror also
// catches a write that failed earlier.
int main(int argc, char** argv) {
  int status = Run(argc, argv);
  // Output that could not be written (a full disk, a closed pipe) is a
  // failure like any other.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // Copied first, as fprintf may change errno.
    const int error = errno;
    std::fprintf(stderr, "tnpack: cannot write to standard output: %s\n", std::strerror(error));
    status = 1;
  }
  return status;
}
