#include "console/pc/fat/fat_in_use.h"

std::vector<FatInUseBit> FatInUseBits(const FatLayout& layout, const uint8_t* boot) {
  std::vector<FatInUseBit> bits;
  // FAT[1]'s top bits: clean shutdown (bit 15 of FAT16's, bit 27 of
  // FAT32's), clear while in use.
  if (layout.FatBits == 16 || layout.FatBits == 32) {
    const uint64_t fat_bytes = uint64_t{layout.SectorsPerFat} * layout.BytesPerSector;
    for (uint32_t copy = 0; copy < layout.FatCount; ++copy) {
      const uint64_t entry = layout.FatOffset + copy * fat_bytes + (layout.FatBits == 16 ? 2 : 4);
      bits.push_back(layout.FatBits == 16 ? FatInUseBit{entry + 1, 0x80, false} : FatInUseBit{entry + 3, 0x08, false});
    }
  }
  // The state byte follows the drive number in the extended parameters,
  // whose signature (0x28 or 0x29) says they are there.
  const uint64_t drive = layout.FatBits == 32 ? 64 : 36;
  const uint8_t signature = boot[drive + 2];
  if (signature == 0x28 || signature == 0x29) bits.push_back(FatInUseBit{drive + 1, 0x01, true});
  return bits;
}
