// A raw disk image's bytes: the host file itself, read and written in
// place at its offsets. The descriptor is the caller's, open and locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "console/pc/drives/disk/host_file_io.h"
#include "console/pc/fat/volume_bytes.h"

class RawDiskBytes final : public VolumeBytes {
 public:
  // The first size bytes of the file open on fd.
  RawDiskBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override;
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) override;
  // fdatasync: the data and the size that finds it.
  DosStatus Flush() override;
  // Holes among the bytes are allocated (fallocate, the size kept), so that
  // writing them later cannot meet a full host; where the file system
  // cannot allocate so, they are written with the zeros they read as. The
  // holes are found once: the file is locked, and only this run fills them.
  DosStatus Reserve(uint64_t offset, std::size_t count) override;

 private:
  void FindHoles();
  int fd_;
  uint64_t size_;
  bool holes_found_ = false;
  std::map<uint64_t, uint64_t> holes_;  // the file's holes, start to end, once found
};
