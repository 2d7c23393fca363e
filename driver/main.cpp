// tnsetup: the setup program's process. Reads the command line and how the
// DOS machine is laid onto the host, picks the front end (a key script when
// --keys or TNSETUP_KEYS gives one, else the terminal) and runs the setup
// on it.
#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/host/headless_frontend.h"
#include "console/host/screen_dump.h"
#include "console/host/terminal_frontend.h"
#include "console/pc/command_line.h"
#include "console/pc/platform.h"
#include "driver/setup_driver.h"

#ifndef TNSETUP_VERSION
#define TNSETUP_VERSION "unknown"
#endif

namespace {

// A command line that cannot be read, as GNU programs end on it.
constexpr int ExitUsage = 2;

void Entry() { RunSetup(); }

// Writes text to standard output for --help and --version: 0, or 74 with a
// message when it cannot be written (a closed or full output).
int PrintAndEnd(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "tnsetup: cannot write to standard output: %s\n", std::strerror(errno));
    return EX_IOERR;
  }
  return 0;
}

// Writes the last screen to the file of --screen or TNSETUP_SCREEN, if
// any; false with the host's reason when the file cannot be written in
// full.
bool SaveScreen(std::string& error) {
  const char* path = SettingValue("TNSETUP_SCREEN");
  if (path == nullptr) return true;
  const std::string text = ScreenSnapshot();
  std::FILE* out = std::fopen(path, "wb");
  bool written = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out != nullptr && std::fclose(out) != 0) written = false;
  if (!written) error = SettingName("TNSETUP_SCREEN") + ": cannot write " + path + ": " + std::strerror(errno);
  return written;
}

}  // namespace

int main(int argc, char* argv[]) {
  const CommandLine line = ReadCommandLine(argc, argv);
  switch (line.Do) {
    case CommandLine::Action::Help: return PrintAndEnd(UsageText());
    case CommandLine::Action::Version: return PrintAndEnd("tnsetup " TNSETUP_VERSION "\n");
    case CommandLine::Action::UsageError:
      std::fprintf(stderr, "tnsetup: %s\n%s", line.Error.c_str(), UsageText().c_str());
      return ExitUsage;
    case CommandLine::Action::Run: break;
  }
  if (!line.IgnoredWords.empty()) {
    std::string words;
    for (const std::string& word : line.IgnoredWords) words += " " + word;
    std::fprintf(stderr, "tnsetup: words that are not options are ignored:%s\n", words.c_str());
  }
  UseCommandLineSettings(line.Settings, line.Unusable);

  PlatformConfig config;
  std::string error;
  if (!ReadPlatformConfig(config, error)) {
    std::fprintf(stderr, "tnsetup: %s\n", error.c_str());
    return ExitCannotStart;
  }
  std::unique_ptr<Frontend> frontend;
  if (const char* script = SettingValue("TNSETUP_KEYS")) {
    frontend = MakeHeadlessFrontend(script, error);
  } else if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    error = "no terminal on standard input and output, and no key script in --keys or TNSETUP_KEYS";
  } else {
    frontend = MakeTerminalFrontend(error);
  }
  if (!frontend) {
    std::fprintf(stderr, "tnsetup: %s\n", error.c_str());
    return ExitCannotStart;
  }
  const int code = RunPlatform(config, std::move(frontend), Entry);
  if (!SaveScreen(error)) {
    std::fprintf(stderr, "tnsetup: %s\n", error.c_str());
    // The run's own failure says more than the lost screen file: its code
    // stays; only a normal end becomes an I/O error.
    if (code == 0) return EX_IOERR;
  }
  return code;
}
