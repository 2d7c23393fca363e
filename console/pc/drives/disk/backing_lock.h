// The locks on a file that a disk only reads, as the parent of a
// differencing VHD: QEMU's own scheme of open-file-description locks on
// single bytes (byte 100 + n held for each permission used, 200 + n for
// each one denied to others: n is 0 for reading, 1 for writing, 3 for
// resizing), so that QEMU may read the file beside the run but neither
// QEMU nor another program writes or resizes it; and a shared flock lock,
// as other runs of tnsetup take them.
#pragma once

#include <string>

// False with a one-line error when another process writes the file or
// denies reading it, or holds a conflicting lock of either kind.
bool LockAsBackingFile(int fd, std::string& error);
