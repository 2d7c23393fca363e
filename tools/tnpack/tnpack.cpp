// tnpack: makes, lists, checks and expands the distribution archives that
// the setup program installs from, with the same decoder and the same
// rules for member names.
//
// Exit code 0 on success; 1 after a message on standard error when a
// command fails or finds a fault; 2 with the usage on standard error when
// the command line is wrong.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// Returns the exit code, so that Run can report and end in one statement.
int UsageError(const std::string& problem) {
  std::fprintf(stderr, "tnpack: %s\n%s", problem.c_str(), Usage);
  return 2;
}

// An option of one command: its letter, its long name, whether it takes a
// value.
struct Option {
  char Short;
  const char* Long;
  const char* Command;
  bool Value;
};

// "against" has no value here although folders follow it: there may be one or two, so Parse leaves
// them among the operands and only their start is noted.
constexpr Option Options[] = {
    {'C', "directory", "create", true},
    {'f', "force", "extract", false},
    {'s', "sync", "extract", false},
    {'a', "against", "verify", false},
};

// The command's arguments: options taken out, "--" ending them.
struct Arguments {
  std::vector<std::string> Operands;
  std::string Directory;
  bool Force = false;
  bool Sync = false;
  // -1 while --against is not given. For "verify A B -a D T" it is 2: operands 0 and 1 are
  // archives, 2 and 3 are folders.
  int AgainstAt = -1;  // operands from here on follow --against
};

// A letter added to Options needs a case here as well; the return at the end gives false without a
// message in problem.
bool Take(const Option& option, const std::string& value, Arguments& arguments, std::string& problem) {
  switch (option.Short) {
    case 'C':
      if (value.empty()) {
        problem = "--directory needs a folder";
        return false;
      }
      // Given twice, the last folder counts, unlike --against.
      arguments.Directory = value;
      return true;
    case 'f': arguments.Force = true; return true;
    case 's': arguments.Sync = true; return true;
    case 'a':
      // A second --against would move the boundary and turn the first one's folders into archives.
      if (arguments.AgainstAt >= 0) {
        problem = "--against is given twice";
        return false;
      }
      arguments.AgainstAt = int(arguments.Operands.size());
      return true;
  }
  return false;
}

// A letter of 0 means a search by long name. The command must match too, so -f is known to extract
// and unknown to list.
const Option* FindOption(const std::string& command, char letter, const std::string& name) {
  for (const Option& option : Options) {
    if (command == option.Command && (letter != 0 ? option.Short == letter : name == option.Long)) return &option;
  }
  return nullptr;
}

// Options anywhere among the operands, as GNU programs take them: "-C DIR",
// "-CDIR", "--directory DIR", "--directory=DIR", letters grouped ("-fs").
// A lone "-" is an operand.
bool Parse(const std::string& command, int argc, char** argv, Arguments& arguments, std::string& problem) {
  bool options = true;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // The size is tested before arg[0] is read, which also makes an empty argument an operand;
    // after "--" the first test alone decides.
    if (!options || arg.size() < 2 || arg[0] != '-') {
      arguments.Operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    // Takes the next argument whatever it looks like, even one starting with "-", and moves i past
    // it so that the loop does not see it again.
    auto value_of = [&](const Option& option, std::string& value) {
      if (i + 1 >= argc) {
        problem = std::string("--") + option.Long + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    if (arg[1] == '-') {
      // For "--directory=DIR" equals is 11 and the name is the 9 characters from 2 on; without "="
      // the name runs to the end.
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const Option* option = FindOption(command, 0, name);
      if (option == nullptr) {
        problem = "unknown option " + arg.substr(0, equals) + " for " + command;
        return false;
      }
      std::string value;
      if (equals != std::string::npos) {
        if (!option->Value) {
          problem = "--" + name + " takes no value";
          return false;
        }
        // An empty value, as in "--directory=", gets through here and is refused by Take.
        value = arg.substr(equals + 1);
      } else if (option->Value && !value_of(*option, value)) {
        return false;
      }
      if (!Take(*option, value, arguments, problem)) return false;
      continue;
    }
    for (size_t at = 1; at < arg.size(); ++at) {
      const Option* option = FindOption(command, arg[at], "");
      if (option == nullptr) {
        problem = "unknown option -" + std::string(1, arg[at]) + " for " + command;
        return false;
      }
      std::string value;
      if (option->Value) {
        if (at + 1 < arg.size()) {
          value = arg.substr(at + 1);
        } else if (!value_of(*option, value)) {
          return false;
        }
        at = arg.size();
      }
      if (!Take(*option, value, arguments, problem)) return false;
    }
  }
  return true;
}

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }
bool IsVersion(const char* arg) { return std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0; }

int Run(int argc, char** argv) {
  if (argc < 2) return UsageError("no command given");
  const std::string command = argv[1];
  // Help is looked for before the command is checked, so it works even after an unknown command or
  // among wrong options, up to a "--".
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (IsHelp(argv[i])) {
      std::fputs(Usage, stdout);
      std::fputs(Help, stdout);
      return 0;
    }
  }
  // Only the first argument can ask for the version; further on, -V is left to Parse like other
  // arguments.
  if (IsVersion(argv[1])) {
    if (argc > 2) return UsageError(command + " takes no arguments");
    std::puts("tnpack " TNPACK_VERSION);
    return 0;
  }
  if (command != "create" && command != "list" && command != "extract" && command != "verify") {
    return UsageError("unknown command " + command);
  }
  Arguments arguments;
  std::string problem;
  if (!Parse(command, argc, argv, arguments, problem)) return UsageError(problem);
  const std::vector<std::string>& operands = arguments.Operands;
  const size_t count = operands.size();

  // Comes before a command runs, and so before there is a temporary file to remove.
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
  // Without --against the operands are all archives and folders is 0. "verify -a D" gives
  // AgainstAt 0, so no archives, and the usage error below.
  const size_t archives = arguments.AgainstAt < 0 ? count : size_t(arguments.AgainstAt);
  const size_t folders = count - archives;
  if (archives == 0) return UsageError("verify needs at least one archive");
  // Whatever operand follows --against counts as a folder, so an archive put after two folders is
  // refused here.
  if (arguments.AgainstAt >= 0 && (folders < 1 || folders > 2)) {
    return UsageError("--against takes a folder and, for the typeface members, a second one");
  }
  const std::vector<std::string> paths(operands.begin(), operands.begin() + static_cast<std::ptrdiff_t>(archives));
  // The first "-" would read standard input to its end and leave nothing for a second.
  if (std::count(paths.begin(), paths.end(), "-") > 1) return UsageError("standard input can be read only once");
  // An empty first folder tells VerifyArchives not to compare.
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
