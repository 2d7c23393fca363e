// tnsetup: the setup program's process. Reads how the DOS machine is laid
// onto the host, picks the front end (a key script when TNSETUP_KEYS is
// set, else the terminal) and runs the setup on it.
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
#include "console/pc/platform.h"
#include "driver/setup_driver.h"

namespace {

void Entry() { RunSetup(); }

// Writes the last screen to the file TNSETUP_SCREEN names, if any; false
// with the host's reason when the file cannot be written in full.
bool SaveScreen(std::string& error) {
  const char* path = SettingValue("TNSETUP_SCREEN");
  if (path == nullptr) return true;
  const std::string text = ScreenSnapshot();
  std::FILE* out = std::fopen(path, "wb");
  bool written = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out != nullptr && std::fclose(out) != 0) written = false;
  if (!written) error = std::string("TNSETUP_SCREEN: cannot write ") + path + ": " + std::strerror(errno);
  return written;
}

}  // namespace

int main() {
  PlatformConfig config;
  std::string error;
  if (!ReadPlatformConfig(config, error)) {
    std::fprintf(stderr, "tnsetup: %s\n", error.c_str());
    return ExitCannotStart;
  }
  for (const std::string& note : config.Notes) std::fprintf(stderr, "tnsetup: %s\n", note.c_str());
  std::unique_ptr<Frontend> frontend;
  if (const char* script = SettingValue("TNSETUP_KEYS")) {
    frontend = MakeHeadlessFrontend(script, error);
  } else if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    error = "no terminal on standard input and output, and no key script in TNSETUP_KEYS";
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
