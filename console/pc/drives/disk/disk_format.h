// The kind of a disk image's host file, from its bytes, and the virtual
// disk's bytes it holds. A raw image is its own disk: every byte of the
// file, read and written in place.
#pragma once

#include <memory>
#include <string>

#include "console/pc/fat/volume_bytes.h"

struct DiskFormatInfo {
  std::string Name = "raw";  // for messages
  // A copy of the host file, byte for byte, is a copy of the disk: the run
  // may write a clone of the file and put it in the image's place.
  bool WholeFileCopies = true;
};

// The virtual disk of the host file open on fd (locked by the caller,
// writable when writable) at path, which only names it in the error.
// False with a one-line error, to follow the path, when its kind is known
// and cannot be used.
bool OpenDiskFormat(int fd, const std::string& path, bool writable, std::unique_ptr<VolumeBytes>& disk,
                    DiskFormatInfo& info, std::string& error);
