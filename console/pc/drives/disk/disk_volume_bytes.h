// One volume of a disk: a window of the disk's bytes, offsets counted from
// the volume's first byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/pc/fat/volume_bytes.h"

// The disk is held by reference, so it must outlive the volume. Flush reaches the whole disk, not
// just this window.
class DiskVolumeBytes final : public VolumeBytes {
 public:
  DiskVolumeBytes(VolumeBytes& disk, uint64_t offset, uint64_t size) : disk_(disk), offset_(offset), size_(size) {}
  uint64_t Size() const override { return size_; }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override {
    return Inside(offset, count) ? disk_.Read(offset_ + offset, bytes, count) : DosDataError;
  }
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) override {
    return Inside(offset, count) ? disk_.Write(offset_ + offset, bytes, count) : DosDataError;
  }
  DosStatus Flush() override { return disk_.Flush(); }
  DosStatus Reserve(uint64_t offset, std::size_t count) override {
    return Inside(offset, count) ? disk_.Reserve(offset_ + offset, count) : DosDataError;
  }
  uint64_t Offset() const { return offset_; }

 private:
  // Subtracting from size_ after the first test cannot wrap, as offset + count could. With size_
  // 1000 and offset 990, a count of 10 passes and 11 is refused; a count of 0 at offset 1000
  // passes.
  bool Inside(uint64_t offset, std::size_t count) const { return offset <= size_ && count <= size_ - offset; }
  VolumeBytes& disk_;
  uint64_t offset_, size_;
};
