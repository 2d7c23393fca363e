/*
 * Serves a raw image as offsets straight into its host file; reads, writes and reservations are
 * checked against size_ before the descriptor is used. Reserve is the one path with state of its
 * own: its first call fills holes_ through FindHoles, and later calls shrink, split or drop those
 * entries as ranges are allocated, so a part once filled is not asked for again.
 */
#include "console/pc/drives/disk/raw_disk_bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

DosStatus RawDiskBytes::Read(uint64_t offset, void* bytes, std::size_t count) {
  if (offset > size_ || count > size_ - offset) return DosDataError;
  const DosStatus code = ReadFileAt(fd_, offset, bytes, count);
  return code == DosDataError ? DosReadFault : code;  // the file is shorter than it was: cut from outside
}

DosStatus RawDiskBytes::Write(uint64_t offset, const void* bytes, std::size_t count) {
  if (offset > size_ || count > size_ - offset) return DosDataError;
  return WriteFileAt(fd_, offset, bytes, count);
}

DosStatus RawDiskBytes::Flush() {
  while (::fdatasync(fd_) != 0) {
    if (errno != EINTR) return DosWriteFault;
  }
  return DosOk;
}

void RawDiskBytes::FindHoles() {
  holes_found_ = true;
  for (uint64_t at = 0; at < size_;) {
    const off_t hole = ::lseek(fd_, static_cast<off_t>(at), SEEK_HOLE);
    // lseek counts the end of the file as a hole, so one at or past size_ means no more are left.
    if (hole < 0 || static_cast<uint64_t>(hole) >= size_) return;
    const off_t data = ::lseek(fd_, hole, SEEK_DATA);
    const uint64_t end = data < 0 ? size_ : std::min<uint64_t>(size_, static_cast<uint64_t>(data));
    holes_[static_cast<uint64_t>(hole)] = end;
    at = end;
  }
}

DosStatus RawDiskBytes::Reserve(uint64_t offset, std::size_t count) {
  if (offset > size_ || count > size_ - offset) return DosDataError;
  if (!holes_found_) FindHoles();
  const uint64_t end = offset + count;
  auto it = holes_.upper_bound(offset);
  // upper_bound passes over a hole that starts at or before offset; step back when that hole
  // reaches past offset.
  if (it != holes_.begin() && std::prev(it)->second > offset) --it;
  while (it != holes_.end() && it->first < end) {
    const uint64_t hole = it->first, hole_end = it->second;
    const uint64_t from = std::max(hole, offset), to = std::min(hole_end, end);
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(to - from)) != 0) {
      if (errno != EOPNOTSUPP) return WriteFailure(errno);
      // The zeros a hole reads as, written.
      const std::vector<uint8_t> zeros(static_cast<std::size_t>(std::min<uint64_t>(to - from, 1 << 20)), 0);
      for (uint64_t at = from; at < to;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(to - at, zeros.size()));
        if (const DosStatus code = Write(at, zeros.data(), piece); code != DosOk) return code;
        at += piece;
      }
    }
    // What is left of the hole on either side.
    it = holes_.erase(it);
    // Reserving bytes 40 to 60 of a hole from 0 to 100 leaves 0 to 40 and 60 to 100 in the map.
    if (hole < from) holes_[hole] = from;
    if (to < hole_end) it = holes_.emplace(to, hole_end).first;
  }
  return DosOk;
}
