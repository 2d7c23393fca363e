// Questions the setup program asks of DOS and of the equipment list before
// it decides what to do.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/leaf/text.h"

// The file can be opened for reading and writing.
bool FileExists(std::string_view name);
// 0 = A.
uint16_t CurrentDrive();
// The letter for the default directories: the current drive when it is one
// of C to U, else C; empty when the root of drive C takes no new file.
void ChooseInstallDrive(Text<1>& drive);
// The equipment list reports two or more diskette drives.
bool HasSecondDiskette();
