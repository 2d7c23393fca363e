// Placeholder until the ncurses front end lands.
#include "console/platform.h"

std::unique_ptr<Frontend> MakeTerminalFrontend(std::string& error) {
  error = "no terminal front end in this build";
  return nullptr;
}
