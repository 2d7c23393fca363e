// The bytes a FAT volume lies on: at a partition's offset in a disk image,
// in a diskette's sectors, in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/leaf/dos_status.h"

// The bytes of one volume, offsets counted from its first byte. They stand
// for a host file or a server's connection, so they are never copied.
class VolumeBytes {
 public:
  VolumeBytes() = default;
  VolumeBytes(const VolumeBytes&) = delete;
  VolumeBytes& operator=(const VolumeBytes&) = delete;
  virtual ~VolumeBytes() = default;
  virtual uint64_t Size() const = 0;
  // 0; 154 when the bytes are not all inside Size; 161 when the host
  // cannot read them.
  virtual DosStatus Read(uint64_t offset, void* bytes, std::size_t count) = 0;
  // 0; 154 outside Size (a volume never grows); 160 when the host fails,
  // 101 when it has no room for them; 150 for bytes that take no writes
  // (a diskette's).
  virtual DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) = 0;
  // Everything written so far is on stable storage: 0, or 160 when the
  // host cannot say so.
  virtual DosStatus Flush() = 0;
  // The host has room for a later Write of these bytes, taken now: 0, 101
  // when it has none, 160 when it fails. Bytes that need no new room (all
  // of them, for most kinds) are no work.
  virtual DosStatus Reserve(uint64_t /*offset*/, std::size_t /*count*/) { return DosOk; }
};
