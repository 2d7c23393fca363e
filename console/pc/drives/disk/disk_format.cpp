#include "console/pc/drives/disk/disk_format.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstring>

#include "console/pc/drives/disk/raw_disk_bytes.h"

bool OpenDiskFormat(int fd, const std::string& /*path*/, bool /*writable*/, std::unique_ptr<VolumeBytes>& disk,
                    DiskFormatInfo& info, std::string& error) {
  disk.reset();
  info = DiskFormatInfo{};
  struct stat file {};
  if (::fstat(fd, &file) != 0) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  // A fixed VHD is the raw disk and its footer; disk_layout.cpp finds the
  // footer at the end of these bytes.
  disk = std::make_unique<RawDiskBytes>(fd, static_cast<uint64_t>(file.st_size));
  return true;
}
