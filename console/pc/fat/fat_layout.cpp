// The boot sector of a FAT volume read into its layout, every field checked
// against the others before any of it is used.
#include "console/pc/fat/fat_layout.h"

#include <cstdio>
#include <string>

#include "console/leaf/dos_status.h"
#include "console/leaf/little_endian.h"
#include "console/pc/fat/fat_entry.h"

namespace {

constexpr uint32_t BootSectorBytes = 512;
constexpr uint32_t MostFat12Clusters = 4084;
constexpr uint32_t MostFat16Clusters = 65524;
constexpr uint32_t MostFat32Clusters = 0x0FFFFFF5 - 2;
// A FAT larger than this is not read into memory (a volume of terabytes).
constexpr uint64_t MostFatBytes = uint64_t{256} << 20;

// The diskettes of the first DOS versions, whose boot sectors carry no
// parameters: known by the media byte that opens the FAT and by the size.
// Each has one reserved sector and two FATs of 512-byte sectors.
struct OldDiskette {
  uint8_t Media;
  uint64_t Bytes;
  uint32_t SectorsPerCluster, RootEntries, TotalSectors, SectorsPerFat;
};
constexpr OldDiskette OldDisketteFormats[] = {
    {0xFE, 163840, 1, 64, 320, 1},   // 160 KB, single-sided, 8 sectors a track
    {0xFC, 184320, 1, 64, 360, 2},   // 180 KB, single-sided, 9 sectors
    {0xFF, 327680, 2, 112, 640, 1},  // 320 KB, double-sided, 8 sectors
    {0xFD, 368640, 2, 112, 720, 2},  // 360 KB, double-sided, 9 sectors
};

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

std::string Hex(uint8_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// The boot sector's parameters; false with the first that makes no sense.
bool ReadParameters(const uint8_t* boot, FatLayout& g, std::string& error) {
  g.BytesPerSector = Little16(boot + 11);
  g.SectorsPerCluster = boot[13];
  g.ReservedSectors = Little16(boot + 14);
  g.FatCount = boot[16];
  g.RootEntries = Little16(boot + 17);
  g.TotalSectors = Little16(boot + 19) != 0 ? Little16(boot + 19) : Little32(boot + 32);
  g.Media = boot[21];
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
  } else if (g.Media != 0xF0 && g.Media < 0xF8) {
    error = "its boot sector has media byte " + Hex(g.Media);
  } else if (fat32 && g.RootEntries != 0) {
    error = "its boot sector has a fixed root directory and a 32-bit FAT";
  } else if (!fat32 && g.RootEntries == 0) {
    error = "its boot sector has no root directory entries";
  } else if (fat32 && g.FsInfoSector >= g.ReservedSectors) {
    error = "its FSInfo sector lies outside the reserved sectors";
  } else {
    return true;
  }
  return false;
}

// The old diskette that bytes hold by their size and the media byte that
// opens the FAT, followed by two bytes 0xFF; false when none.
bool ReadOldDiskette(VolumeBytes& bytes, FatLayout& g) {
  for (const OldDiskette& format : OldDisketteFormats) {
    uint8_t fat_start[3];
    if (bytes.Size() != format.Bytes || bytes.Read(BootSectorBytes, fat_start, sizeof fat_start) != DosOk ||
        fat_start[0] != format.Media || fat_start[1] != 0xFF || fat_start[2] != 0xFF) {
      continue;
    }
    g = FatLayout{};
    g.BytesPerSector = BootSectorBytes;
    g.SectorsPerCluster = format.SectorsPerCluster;
    g.ReservedSectors = 1;
    g.FatCount = 2;
    g.RootEntries = format.RootEntries;
    g.TotalSectors = format.TotalSectors;
    g.SectorsPerFat = format.SectorsPerFat;
    g.Media = format.Media;
    g.FromBootSector = false;
    return true;
  }
  return false;
}

// Where the areas lie and how many clusters there are, from the parameters;
// false with what does not fit.
bool Derive(FatLayout& g, std::string& error) {
  const bool fat32 = g.RootEntries == 0;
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

}  // namespace

bool ReadFatLayout(VolumeBytes& bytes, FatLayout& layout, std::string& error, OldDiskettes old) {
  layout = FatLayout{};
  error.clear();
  uint8_t boot[BootSectorBytes];
  if (bytes.Size() < sizeof boot) {
    error = "shorter than a boot sector";
    return false;
  }
  if (bytes.Read(0, boot, sizeof boot) != DosOk) {
    error = "its boot sector cannot be read";
    return false;
  }
  if (!ReadParameters(boot, layout, error)) {
    if (old == OldDiskettes::Refused) return false;
    if (!ReadOldDiskette(bytes, layout)) {
      error += ", and its size and media byte are not those of a 160, 180, 320 or 360 KB diskette";
      return false;
    }
    error.clear();
  }
  return Derive(layout, error);
}
