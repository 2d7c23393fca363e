// The plain file copy with a progress line, with which the installation
// copies the setup program into the program directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/dos.h"

// Copies source to target in blocks of 30,000 bytes, showing
// "Copying: SOURCE To: TARGET" at the cursor. status: 0 on success, else the
// code of the failed open, create, read or write (101 on a full disk), or 1
// when the copy buffer cannot be had. A failed read or write shows the
// failure line and deletes the partial target. When target names the source
// file itself, nothing is copied and status is 0: the source stays intact.
void CopyFile(std::string_view source, std::string_view target, uint16_t& status);
