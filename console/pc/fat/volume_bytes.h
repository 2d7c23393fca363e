// The bytes a FAT volume lies on: at a partition's offset in a disk image,
// in a diskette's sectors, in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "console/leaf/dos_status.h"

// The bytes of one volume, offsets counted from its first byte.
class VolumeBytes {
 public:
  virtual ~VolumeBytes() = default;
  virtual uint64_t Size() const = 0;
  // 0; 154 when the bytes are not all inside Size; 161 when the host
  // cannot read them.
  virtual DosStatus Read(uint64_t offset, void* bytes, std::size_t count) = 0;
  // 0; 154 outside Size (a volume never grows); 160 when the host fails.
  virtual DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) = 0;
};

// Bytes in memory, for tests and fuzzing.
class MemoryVolumeBytes final : public VolumeBytes {
 public:
  explicit MemoryVolumeBytes(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}
  uint64_t Size() const override { return Bytes.size(); }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override;
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) override;
  std::vector<uint8_t> Bytes;
};
