// Questions the setup program asks of DOS and of the equipment list before
// it decides what to do.
#pragma once

#include <cstddef>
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

// For the dry run, which changes nothing: the letter ChooseInstallDrive
// would choose, judging drive C's root without its probe file (by whether
// the drive is there and takes writes, and a folder drive's host folder
// new files).
void ForeseeInstallDrive(Text<1>& drive);
// How many Ctrl+F4 bring every diskette drive back to the diskette it
// started with.
std::size_t DisketteRound();
// Ctrl+F4: the next diskette in each diskette drive that has several.
void SwapDisketteDrives();
