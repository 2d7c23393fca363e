// The boot sector of a FAT volume read into its layout, every field checked
// against the others before any of it is used.
#include "console/pc/fat/fat_layout.h"

#include <string>

#include "console/leaf/dos_status.h"
#include "console/leaf/little_endian.h"
#include "console/pc/fat/fat_entry.h"

namespace {

constexpr uint32_t MostFat12Clusters = 4084;
constexpr uint32_t MostFat16Clusters = 65524;
constexpr uint32_t MostFat32Clusters = 0x0FFFFFF5 - 2;
// A FAT larger than this is not read into memory (a volume of terabytes).
constexpr uint64_t MostFatBytes = uint64_t{256} << 20;

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

bool ReadFatLayout(VolumeBytes& bytes, FatLayout& g, std::string& error) {
  g = FatLayout{};
  uint8_t boot[512];
  if (bytes.Size() < sizeof boot) {
    error = "shorter than a boot sector";
    return false;
  }
  if (bytes.Read(0, boot, sizeof boot) != DosOk) {
    error = "its boot sector cannot be read";
    return false;
  }
  g.BytesPerSector = Little16(boot + 11);
  g.SectorsPerCluster = boot[13];
  g.ReservedSectors = Little16(boot + 14);
  g.FatCount = boot[16];
  g.RootEntries = Little16(boot + 17);
  g.TotalSectors = Little16(boot + 19) != 0 ? Little16(boot + 19) : Little32(boot + 32);
  const uint8_t media = boot[21];
  g.SectorsPerFat = Little16(boot + 22);
  const bool fat32 = g.SectorsPerFat == 0;
  if (fat32) {
    g.SectorsPerFat = Little32(boot + 36);
    g.RootCluster = Little32(boot + 44);
    g.FsInfoSector = Little16(boot + 48);
    if (g.FsInfoSector == 0xFFFF) g.FsInfoSector = 0;
  }
  if (!IsPowerOfTwo(g.BytesPerSector) || g.BytesPerSector < 512 || g.BytesPerSector > 4096) {
    error = "its boot sector has bytes per sector " + std::to_string(g.BytesPerSector);
  } else if (!IsPowerOfTwo(g.SectorsPerCluster)) {
    error = "its boot sector has sectors per cluster " + std::to_string(g.SectorsPerCluster);
  } else if (g.ReservedSectors == 0) {
    error = "its boot sector has no reserved sector";
  } else if (g.FatCount == 0) {
    error = "its boot sector has no FAT";
  } else if (g.SectorsPerFat == 0) {
    error = "its boot sector has no sectors per FAT";
  } else if (media != 0xF0 && media < 0xF8) {
    error = "its boot sector has media byte " + std::to_string(media);
  } else if (fat32 && g.RootEntries != 0) {
    error = "its boot sector has a fixed root directory and a 32-bit FAT";
  } else if (!fat32 && g.RootEntries == 0) {
    error = "its boot sector has no root directory entries";
  } else if (fat32 && g.FsInfoSector >= g.ReservedSectors) {
    error = "its FSInfo sector lies outside the reserved sectors";
  } else {
    error.clear();
  }
  if (!error.empty()) return false;
  const uint64_t sector = g.BytesPerSector;
  const uint64_t root_sectors = (uint64_t{g.RootEntries} * fat::EntryBytes + sector - 1) / sector;
  const uint64_t meta = g.ReservedSectors + uint64_t{g.FatCount} * g.SectorsPerFat + root_sectors;
  if (g.TotalSectors <= meta) {
    error = "no room for data after the FATs and the root directory";
    return false;
  }
  const uint64_t clusters = (g.TotalSectors - meta) / g.SectorsPerCluster;
  if (clusters == 0) {
    error = "no cluster";
    return false;
  }
  if (fat32) {
    if (clusters > MostFat32Clusters) {
      error = std::to_string(clusters) + " clusters, more than FAT32 has";
      return false;
    }
    g.FatBits = 32;
  } else if (clusters > MostFat16Clusters) {
    error = std::to_string(clusters) + " clusters, more than FAT16 has";
    return false;
  } else {
    g.FatBits = clusters <= MostFat12Clusters ? 12 : 16;
  }
  g.ClusterCount = static_cast<uint32_t>(clusters);
  g.ClusterBytes = g.BytesPerSector * g.SectorsPerCluster;
  if (g.ClusterBytes > 65536) {
    error = "clusters of " + std::to_string(g.ClusterBytes) + " bytes";
    return false;
  }
  g.FatOffset = uint64_t{g.ReservedSectors} * sector;
  g.RootOffset = (g.ReservedSectors + uint64_t{g.FatCount} * g.SectorsPerFat) * sector;
  g.DataOffset = g.RootOffset + root_sectors * sector;
  const uint64_t entries = uint64_t{g.ClusterCount} + 2;
  const uint64_t fat_bytes = g.FatBits == 12 ? (entries * 3 + 1) / 2 : entries * g.FatBits / 8;
  if (fat_bytes > uint64_t{g.SectorsPerFat} * sector) {
    error = "its FAT is too small for its " + std::to_string(g.ClusterCount) + " clusters";
    return false;
  }
  if (fat_bytes > MostFatBytes) {
    error = "its FAT is larger than " + std::to_string(MostFatBytes >> 20) + " MiB";
    return false;
  }
  if (fat32 && (g.RootCluster < 2 || g.RootCluster > g.ClusterCount + 1)) {
    error = "its root directory starts outside the data area";
    return false;
  }
  return true;
}
