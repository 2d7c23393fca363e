// The run of the whole platform: the DOS program on a fresh PC, with a
// front end for its screen and keys.
#pragma once

#include <memory>
#include <string>

#include "console/pc/machine/frontend.h"
#include "console/pc/run/platform_config.h"

// Runs entry on a fresh PC and DOS laid out as config says, with frontend
// for screen and keys. Returns the process's exit code. On every end the
// front end is closed; the last screen stays on display (ScreenOnDisplay).
// Drives that cannot be laid out (StartDos) end it before the program
// starts, with a message on standard error (and in start_error, when
// given) and ExitCannotStart.
int RunPlatform(const PlatformConfig& config, std::unique_ptr<Frontend> frontend, void (*entry)(),
                std::string* start_error = nullptr);
