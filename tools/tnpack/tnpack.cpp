// tnpack: makes, lists, checks and expands the distribution archives that
// the setup program installs from, with the same decoder and the same
// rules for member names.
//
// Exit code 0 on success; 1 after a message on standard error when a
// command fails or finds a fault; 2 with the usage on standard error when
// the command line is wrong.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tnpack/commands.h"
#include "tools/tnpack/output_files.h"

#ifndef TNPACK_VERSION
#define TNPACK_VERSION "unknown"
#endif

namespace {

constexpr const char* Usage =
    "usage: tnpack create ARCHIVE FILE...\n"
    "       tnpack list ARCHIVE\n"
    "       tnpack extract [--force] ARCHIVE DIR\n"
    "       tnpack verify ARCHIVE... [--against DIR [TYPEFACE_DIR]]\n"
    "       tnpack --help | --version\n";

constexpr const char* Help =
    "\n"
    "  create   pack the files into ARCHIVE, each under its base name; an existing\n"
    "           ARCHIVE (or the file a link there names) is replaced only once the\n"
    "           new one is complete\n"
    "  list     name, original size and compressed size of every member\n"
    "  extract  expand every member into DIR, made when missing; an existing file\n"
    "           is replaced only with --force\n"
    "  verify   check what the setup program checks before it installs; with\n"
    "           --against, compare every member with the file installed from it\n"
    "           (\".OTL\" members in TYPEFACE_DIR when given)\n"
    "\n"
    "Exit status: 0 success, 1 failure or a fault found, 2 wrong command line.\n";

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "tnpack: %s\n%s", problem.c_str(), Usage);
  return 2;
}

// The command's arguments: options taken out, "--" ending them.
struct Arguments {
  std::vector<std::string> Operands;
  bool Force = false;
  int AgainstAt = -1;  // operands from here on follow --against
};

bool Parse(const std::string& command, int argc, char** argv, Arguments& arguments, std::string& problem) {
  bool options = true;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--force" && command == "extract") {
      arguments.Force = true;
    } else if (options && arg == "--against" && command == "verify" && arguments.AgainstAt < 0) {
      arguments.AgainstAt = int(arguments.Operands.size());
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      problem = "unknown option " + arg + " for " + command;
      return false;
    } else {
      arguments.Operands.push_back(arg);
    }
  }
  return true;
}

int Run(int argc, char** argv) {
  if (argc < 2) return UsageError("no command given");
  const std::string command = argv[1];
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(Usage, stdout);
      std::fputs(Help, stdout);
      return 0;
    }
  }
  if (command == "--version") {
    if (argc > 2) return UsageError("--version takes no arguments");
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

  RemoveTemporaryOnSignals();
  if (command == "create") {
    if (count < 2) return UsageError("create needs an archive and at least one file");
    return CreateArchive(operands[0], std::vector<std::string>(operands.begin() + 1, operands.end()));
  }
  if (command == "list") {
    if (count != 1) return UsageError("list takes one archive");
    return ListArchive(operands[0]);
  }
  if (command == "extract") {
    if (count != 2) return UsageError("extract takes an archive and a folder");
    return ExtractArchive(operands[0], operands[1], arguments.Force);
  }
  const size_t archives = arguments.AgainstAt < 0 ? count : size_t(arguments.AgainstAt);
  const size_t folders = count - archives;
  if (archives == 0) return UsageError("verify needs at least one archive");
  if (arguments.AgainstAt >= 0 && (folders < 1 || folders > 2)) {
    return UsageError("--against takes a folder and, for the typeface members, a second one");
  }
  return VerifyArchives(
      std::vector<std::string>(operands.begin(), operands.begin() + static_cast<std::ptrdiff_t>(archives)),
      folders > 0 ? operands[archives] : "", folders > 1 ? operands[archives + 1] : "");
}

}  // namespace

int main(int argc, char** argv) {
  int status = Run(argc, argv);
  // Output that could not be written (a full disk, a closed pipe) is a
  // failure like any other.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    std::fprintf(stderr, "tnpack: cannot write to standard output: %s\n", std::strerror(error));
    status = 1;
  }
  return status;
}
