// The front end of interactive runs: the PC screen on the terminal, keys
// read raw from it.
#pragma once

#include <memory>
#include <string>

#include "console/pc/machine/frontend.h"

// nullptr with a one-line message when the terminal cannot be used.
std::unique_ptr<Frontend> MakeTerminalFrontend(std::string& error);
