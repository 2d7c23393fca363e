// The platform's half of a dry run (--dry-run): the drives as the run
// would find them, described without changing any. The program's half,
// what the files in the current directory would make it do, is
// driver/dry_run.h's.
#pragma once

#include <string>

// The lines of the drives, each drive's media one a line as they describe
// themselves (a diskette drive's every diskette, the one in the drive
// marked), then the current DOS directory.
std::string DescribeDrives();
