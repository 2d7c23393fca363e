#include "console/pc/drives/disk/disk_format.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console/pc/drives/disk/disk_format_probe.h"
#include "console/pc/drives/disk/host_file_io.h"
#include "console/pc/drives/disk/qemu_nbd_disk.h"
#include "console/pc/drives/disk/raw_disk_bytes.h"
#include "console/pc/drives/disk/vhd_disk_bytes.h"

namespace {

bool ReadAt(int fd, uint64_t offset, uint8_t* bytes, std::size_t count) {
  return ReadFileAt(fd, offset, bytes, count) == DosOk;
}

// QEMU locks the images it serves with its own byte locks, which a lock on
// the whole file would make it refuse: the run keeps its flock lock (which
// other runs of tnsetup and flock(1) see) and leaves the rest to QEMU.
void LeaveLocksToQemu(int fd) {
  struct flock whole {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &whole);
}

}  // namespace

bool OpenDiskFormat(int fd, const std::string& path, bool writable, std::unique_ptr<VolumeBytes>& disk,
                    DiskFormatInfo& info, std::string& error) {
  disk.reset();
  info = DiskFormatInfo{};
  struct stat file {};
  if (::fstat(fd, &file) != 0) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  const auto size = static_cast<uint64_t>(file.st_size);
  uint8_t head[ProbeHeadBytes] = {}, tail[512] = {};
  const std::size_t head_size = static_cast<std::size_t>(std::min<uint64_t>(size, ProbeHeadBytes));
  if (!ReadAt(fd, 0, head, head_size) || (size >= sizeof tail && !ReadAt(fd, size - sizeof tail, tail, sizeof tail))) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  DiskFormatProbe probe;
  if (!ProbeDiskFormat(head, head_size, tail, size, path, probe, error)) return false;
  if (!probe.Name.empty()) info.Name = probe.Name;
  switch (probe.Kind) {
    case DiskFormatKind::Raw:
    case DiskFormatKind::FixedVhd:
      // A fixed VHD is the raw disk and its footer, which stays as it is.
      disk = std::make_unique<RawDiskBytes>(fd, probe.DataSize);
      return true;
    case DiskFormatKind::DynamicVhd:
    case DiskFormatKind::DifferencingVhd:
      // A copy of the file is a copy of the disk; a differencing disk's
      // parents are found from the image's path, and never written.
      disk = VhdDiskBytes::Open(fd, path, writable, error);
      return disk != nullptr;
    case DiskFormatKind::Qemu:
      info.WholeFileCopies = false;  // a copy made beside QEMU's locks is no copy QEMU vouches for
      LeaveLocksToQemu(fd);
      disk = QemuNbdDisk::Open(fd, path, probe.QemuDriver, probe.Name, writable, error);
      return disk != nullptr;
  }
  return false;
}
