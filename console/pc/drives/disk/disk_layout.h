// Where the FAT volumes of a disk lie: the whole disk (a FAT12, FAT16 or
// FAT32 volume with no partition table, as a diskette or a "superfloppy"),
// or the FAT partitions of an MBR partition table, in the order DOS gives
// them letters: the first primary FAT partition, the logical drives of the
// extended partitions (types 05, 0F, 85) in the order of their chain, then
// the other primary FAT partitions. Hidden FAT types (11, 14, 16, 1B, 1C,
// 1E) count as the types they hide. Starts and sizes count in the disk's
// logical sectors: 512 bytes, or 4,096 or 2,048 where the FAT boot sector
// of the first partition is found only at that size and says so itself.
//
// A partition is numbered as Linux and sfdisk number them: 1 to 4 the
// primary entries, 5 on the logical drives in the chain's order. A drive
// entry names one with IMAGE#N (no ':', which separates a diskette list).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/pc/fat/volume_bytes.h"

struct DiskVolume {
  uint64_t Offset = 0;  // of the volume's first byte on the disk
  uint64_t Size = 0;    // the volume's bytes, all on the disk
  std::string Where;    // for messages: "partition 5", or empty for the whole disk
  int Partition = 0;    // its number, 0 for the whole disk
};

struct DiskPartitions {
  uint32_t SectorSize = 512;
  std::vector<DiskVolume> Volumes;  // in DOS's order of letters
};

// Finds the FAT volumes of a disk of size bytes. False with a one-line
// error that follows the disk's name ("has a GUID partition table ...").
// A disk whose first sector is neither a partition table nor a FAT boot
// sector is taken whole: opening its volume then says what is wrong with it.
bool FindFatVolumes(VolumeBytes& disk, DiskPartitions& layout, std::string& error);

// The volume of partition (0: the first in DOS's order). False with an
// error when the disk has no such FAT partition.
bool PickDiskVolume(const DiskPartitions& layout, int partition, DiskVolume& volume, std::string& error);

// "IMAGE#N" split into IMAGE and N (1 to 999); false for any other entry.
bool SplitPartitionSuffix(const std::string& entry, std::string& path, int& partition);
