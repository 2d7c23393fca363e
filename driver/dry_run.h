// The program's half of a dry run (--dry-run): what the files in the
// current directory would make the setup do, found by reading alone. No
// file is created, written or removed and no directory made; the start-up
// probe of drive C is judged without its file.
#pragma once

#include <string>

// The mode the files choose and why; in install mode the default
// directories, the copy of the setup program, and each archive with its
// members (name, size, destination), the second archive looked for as the
// prompt for Disk 2 would find it; in configure mode the directories stored
// in TN.EXE. Lines in code page 437.
std::string DescribeSetup();
