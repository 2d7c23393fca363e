// The marks by which DOS, Windows and fsck.fat know a FAT volume that is
// being written, or was not put away cleanly: the clean-shutdown bit of
// FAT[1] in every FAT copy (FAT16 and FAT32), and the state byte of the boot
// sector's extended parameters (bit 0 set: in use).
#pragma once

#include <cstdint>
#include <vector>

#include "console/pc/fat/fat_layout.h"

// One bit of one byte: in use when the bit is SetWhenInUse.
struct FatInUseBit {
  uint64_t Offset = 0;  // in the volume (or, once placed, in the disk)
  uint8_t Mask = 0;
  bool SetWhenInUse = false;
};

// The marks of the volume whose layout and first sector (boot, its 512
// bytes) are given: none on a FAT12 volume without extended parameters.
std::vector<FatInUseBit> FatInUseBits(const FatLayout& layout, const uint8_t* boot);

// byte as it reads with the mark saying in use.
inline uint8_t MarkedInUse(const FatInUseBit& bit, uint8_t byte) {
  return static_cast<uint8_t>(bit.SetWhenInUse ? byte | bit.Mask : byte & ~bit.Mask);
}
