// Where a FAT volume's parts lie, read from its boot sector, or for the old
// single- and double-sided 160 to 360 KB diskettes, whose boot sectors
// carry no parameters, from the media byte that opens the FAT and the size.
#pragma once

#include <cstdint>
#include <string>

#include "console/pc/fat/volume_bytes.h"

// The layout in bytes and clusters.
struct FatLayout {
  uint32_t FatBits = 0;  // 12, 16 or 32
  uint32_t BytesPerSector = 0;
  uint32_t SectorsPerCluster = 0;
  uint32_t ReservedSectors = 0;
  uint32_t FatCount = 0;
  uint32_t SectorsPerFat = 0;
  uint32_t RootEntries = 0;   // FAT12 and FAT16: the fixed root's entries
  uint32_t RootCluster = 0;   // FAT32: the root's first cluster
  uint32_t FsInfoSector = 0;  // FAT32: 0 when there is none
  uint64_t TotalSectors = 0;
  uint8_t Media = 0;
  bool FromBootSector = true;  // false: an old diskette known by media byte and size
  uint32_t ClusterCount = 0;   // clusters 2 to ClusterCount + 1 exist
  uint32_t ClusterBytes = 0;
  uint64_t FatOffset = 0;   // byte offsets in the volume
  uint64_t RootOffset = 0;  // FAT12 and FAT16
  uint64_t DataOffset = 0;  // where cluster 2 starts
};

// Whether a volume whose boot sector has no usable parameters may be one of
// the old diskettes. Only diskette drives take them: DOS knew them by the
// diskette drive's media byte alone.
enum class OldDiskettes { Refused, Known };

// Reads the layout of the volume on bytes; false with what is wrong, to
// follow "is not a FAT volume: ".
bool ReadFatLayout(VolumeBytes& bytes, FatLayout& layout, std::string& error, OldDiskettes old = OldDiskettes::Refused);
