// A volume's bytes in memory, for the tests and the fuzz targets: the
// volume grows never, and a read or write outside it is refused as one
// outside a disk image is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "console/pc/fat/volume_bytes.h"

class MemoryVolumeBytes final : public VolumeBytes {
 public:
  explicit MemoryVolumeBytes(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}
  uint64_t Size() const override { return Bytes.size(); }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override {
    if (!Inside(offset, count)) return DosDataError;
    if (count > 0) std::memcpy(bytes, Bytes.data() + offset, count);
    return DosOk;
  }
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) override {
    if (!Inside(offset, count)) return DosDataError;
    if (count > 0) std::memcpy(Bytes.data() + offset, bytes, count);
    return DosOk;
  }
  DosStatus Flush() override { return DosOk; }
  std::vector<uint8_t> Bytes;

 private:
  bool Inside(uint64_t offset, std::size_t count) const {
    return offset <= Bytes.size() && count <= Bytes.size() - offset;
  }
};
