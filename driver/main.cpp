// tnsetup: the setup program's process. Reads how the DOS machine is laid
// onto the host, picks the front end (a key script when TNSETUP_KEYS is
// set, else the terminal) and runs the setup on it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "console/host/headless_frontend.h"
#include "console/host/screen_dump.h"
#include "console/host/terminal_frontend.h"
#include "console/pc/platform.h"
#include "driver/setup_driver.h"

namespace {
void Entry() { RunSetup(); }
}  // namespace

int main() {
  PlatformConfig config;
  std::string error;
  if (!ReadPlatformConfig(config, error)) {
    std::fprintf(stderr, "tnsetup: %s\n", error.c_str());
    return ExitCannotStart;
  }
  std::unique_ptr<Frontend> frontend;
  if (const char* script = std::getenv("TNSETUP_KEYS")) {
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
  WriteScreenFile(std::getenv("TNSETUP_SCREEN"));
  return code;
}
