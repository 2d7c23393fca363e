// The distribution set: one archive "TNA.PRG", or "TN1.PRG" and "TN2.PRG" on
// two diskettes, with the prompt for the second diskette and its yes/no
// question.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/leaf/text.h"

// Expands the set found in the current directory into the program directory
// (EditBuffer) and typeface_dir. status: as the last archive left it, or 1
// when the user gave up waiting for the second diskette.
void ExpandDiskSet(std::string_view typeface_dir, uint16_t& status);

// Asks for the diskette labelled label (rows row and row + 1) until
// file_name is found on drive A, or on drive B when the machine has a second
// diskette drive, or the user declines. On success the screen is cleared,
// status is untouched and drive names the drive; on refusal status is 1.
void PromptForDisk(std::string_view label, std::string_view file_name, int row, uint16_t& status, Text<1>& drive);

// "Continue? (press Y or N): " on row 14, after discarding the keys typed
// ahead. status: 1 for N, 0 for Y.
void AskContinue(uint16_t& status);
