/*
 * Reads files and folders of a FAT12 or FAT16 image held in a file or in memory, without ever
 * writing. Opening takes the geometry from the boot sector, or from a table of old formats, works
 * out where the areas lie and loads the first FAT into memory. Lookups walk one directory per path
 * component, starting at the root. Opening a file follows its cluster chain once and keeps it, so
 * later reads need no FAT but must be given the image the file came from. Access to image bytes
 * goes through one bounds-checked read, which turns truncated images into data errors.
 */
#include "console/pc/drives/diskette/fat_image.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "console/leaf/dos_status.h"
#include "console/leaf/little_endian.h"

namespace {

constexpr uint32_t BootSectorBytes = 512;
constexpr uint32_t EntryBytes = 32;
// Data clusters are numbered from 2, so these limits make the highest numbers 4085 (0xFF5) and
// 65525 (0xFFF5). Both stay below the bad-cluster marks 0xFF7 and 0xFFF7 and the end marks after
// them, so a valid number is never mistaken for a mark.
constexpr uint32_t MostFat12Clusters = 4084;
constexpr uint32_t MostFat16Clusters = 65524;

// The formats of the first DOS versions, whose boot sectors carry no
// parameters: known by the media byte that opens the FAT and by the size.
struct OldFormat {
  uint8_t Media;
  uint64_t ImageBytes;
  uint32_t SectorsPerCluster, RootEntries, TotalSectors, SectorsPerFat;
};
// In each row ImageBytes is TotalSectors times 512, for example 320 * 512 = 163,840. ReadOldFormat
// needs an exact match of size and media byte.
constexpr OldFormat OldFormats[] = {
    {0xFE, 163840, 1, 64, 320, 1},   // 160 KB, single-sided, 8 sectors a track
    {0xFC, 184320, 1, 64, 360, 2},   // 180 KB, single-sided, 9 sectors
    {0xFF, 327680, 2, 112, 640, 1},  // 320 KB, double-sided, 8 sectors
    {0xFD, 368640, 2, 112, 720, 2},  // 360 KB, double-sided, 9 sectors
};

// Subtracting one flips the lowest set bit and those below it, so only a single-bit value leaves
// nothing in common: 512 & 511 is 0, but 768 & 767 is 512. Zero is excluded explicitly.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Copies count bytes at offset of the image; 154 when they are not all in
// it, 161 when the host cannot read them.
DosStatus ReadBytes(const FatSource& source, uint64_t offset, void* buffer, std::size_t count) {
  // Compares count with what remains after offset instead of adding the two, because the sum could
  // overflow. With a size of 1000 and an offset of 900, a count of 200 is refused as more than
  // 100.
  if (offset > source.Size || count > source.Size - offset) return DosDataError;
  // A negative descriptor marks an image in memory.
  if (source.Descriptor < 0) {
    if (count > 0) std::memcpy(buffer, source.Memory + offset, count);
    return DosOk;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // pread may deliver less than asked, so the loop goes on from where it stopped. It also leaves
    // the descriptor's own position alone, so reads do not depend on one another.
    const ssize_t got = ::pread(source.Descriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return DosReadFault;
    if (got == 0) return DosDataError;  // the file became shorter
    done += static_cast<std::size_t>(got);
  }
  return DosOk;
}

// The parameters in a boot sector, checked for sense; false with what is
// wrong.
bool ReadBootSector(const uint8_t* boot, FatGeometry& g, std::string& error) {
  // Fills g before checking it, so g holds unusable values when the result is false. Derive
  // divides by the sector and cluster sizes and relies on the checks here to keep zero out. The
  // first check that fails supplies the error.
  g.BytesPerSector = Little16(boot + 11);
  g.SectorsPerCluster = boot[13];
  g.ReservedSectors = Little16(boot + 14);
  g.FatCount = boot[16];
  g.RootEntries = Little16(boot + 17);
  // The 16-bit count is zero when the number of sectors does not fit it; the 32-bit field at
  // offset 32 then holds the count.
  g.TotalSectors = Little16(boot + 19) != 0 ? Little16(boot + 19) : Little32(boot + 32);
  g.Media = boot[21];
  g.SectorsPerFat = Little16(boot + 22);
  g.FromBootSector = true;
  if (!IsPowerOfTwo(g.BytesPerSector) || g.BytesPerSector < 512 || g.BytesPerSector > 4096) {
    error = "bytes per sector " + std::to_string(g.BytesPerSector);
  } else if (!IsPowerOfTwo(g.SectorsPerCluster)) {
    error = "sectors per cluster " + std::to_string(g.SectorsPerCluster);
  } else if (g.ReservedSectors == 0) {
    error = "no reserved sector";
  } else if (g.FatCount == 0) {
    error = "no FAT";
  } else if (g.SectorsPerFat == 0) {
    error = "no sectors per FAT (FAT32)";
  } else if (g.RootEntries == 0) {
    error = "no root directory entries";
  } else if (g.Media != 0xF0 && g.Media < 0xF8) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "0x%02X", g.Media);
    error = std::string("media byte ") + hex;
  } else {
    return true;
  }
  return false;
}

// fat_start must point to at least three bytes: the FAT's first entries, which are the media byte
// followed by two bytes of 0xFF. The size must match exactly, so an image with extra or absent
// sectors is not recognized.
bool ReadOldFormat(uint64_t image_bytes, const uint8_t* fat_start, FatGeometry& g) {
  for (const OldFormat& format : OldFormats) {
    if (format.ImageBytes != image_bytes || fat_start[0] != format.Media || fat_start[1] != 0xFF ||
        fat_start[2] != 0xFF) {
      continue;
    }
    // Drops what ReadBootSector left in g, FromBootSector included, before the format's values go
    // in.
    g = FatGeometry{};
    g.BytesPerSector = 512;
    g.SectorsPerCluster = format.SectorsPerCluster;
    g.ReservedSectors = 1;
    g.FatCount = 2;
    g.RootEntries = format.RootEntries;
    g.TotalSectors = format.TotalSectors;
    g.SectorsPerFat = format.SectorsPerFat;
    g.Media = format.Media;
    return true;
  }
  return false;
}

// Where the areas lie and how many clusters there are; false with what
// does not fit.
bool Derive(FatGeometry& g, std::string& error) {
  // For the 360 KB format, 112 root entries of 32 bytes take 7 sectors, so 1 + 2 * 2 + 7 = 12
  // sectors precede the data. The other 708 make 354 clusters of two sectors; the root starts at
  // byte 2560 and the data at 6144.
  const uint64_t sector = g.BytesPerSector;
  const uint64_t root_sectors = (uint64_t{g.RootEntries} * EntryBytes + sector - 1) / sector;
  const uint64_t meta_sectors = g.ReservedSectors + uint64_t{g.FatCount} * g.SectorsPerFat + root_sectors;
  // Must come before the subtraction below, which is unsigned and would wrap to a huge cluster
  // count.
  if (g.TotalSectors <= meta_sectors) {
    error = "no room for data after the FATs and the root directory";
    return false;
  }
  const uint64_t clusters = (g.TotalSectors - meta_sectors) / g.SectorsPerCluster;
  if (clusters == 0) {
    error = "no cluster";
    return false;
  }
  if (clusters > MostFat16Clusters) {
    error = std::to_string(clusters) + " clusters (FAT32)";
    return false;
  }
  g.ClusterCount = static_cast<uint32_t>(clusters);
  // The number of clusters alone decides the width of the FAT entries; the boot sector's type text
  // is not consulted.
  g.FatBits = clusters <= MostFat12Clusters ? 12 : 16;
  g.ClusterBytes = g.BytesPerSector * g.SectorsPerCluster;
  g.RootOffset = (g.ReservedSectors + uint64_t{g.FatCount} * g.SectorsPerFat) * sector;
  g.DataOffset = g.RootOffset + root_sectors * sector;
  return true;
}

// Bytes of FAT that hold the entries of clusters 0 to ClusterCount + 1.
uint64_t FatBytesUsed(const FatGeometry& g) {
  // Two entries precede the first data cluster. A 12-bit entry takes a byte and a half, rounded
  // up: 354 clusters need 356 entries in 534 bytes, and 355 entries would need 533.
  const uint64_t entries = uint64_t{g.ClusterCount} + 2;
  return g.FatBits == 12 ? (entries * 3 + 1) / 2 : entries * 2;
}

bool Open(FatImage& image, std::string& error) {
  const FatSource& source = image.Source;
  const std::string not_fat = "is not a FAT12 or FAT16 diskette image: ";
  // Three bytes more than the boot sector, because in the old formats the FAT starts at byte 512
  // and ReadOldFormat looks at its opening bytes. Zero filling keeps a shorter image from matching
  // by chance.
  uint8_t boot[BootSectorBytes + 3] = {};
  const std::size_t boot_bytes = source.Size < sizeof boot ? static_cast<std::size_t>(source.Size) : sizeof boot;
  if (const DosStatus code = ReadBytes(source, 0, boot, boot_bytes); code != DosOk) {
    error = "cannot be read";
    return false;
  }
  if (source.Size < BootSectorBytes) {
    error = not_fat + "shorter than a boot sector";
    return false;
  }
  FatGeometry g;
  std::string boot_error;
  // The old formats are tried only when the boot sector makes no sense, so usable parameters take
  // precedence.
  if (!ReadBootSector(boot, g, boot_error) && !ReadOldFormat(source.Size, boot + BootSectorBytes, g)) {
    error = not_fat + "its boot sector has " + boot_error +
            ", and its size and media byte are not those of a 160, 180, 320 or 360 KB diskette";
    return false;
  }
  if (!Derive(g, boot_error)) {
    error = not_fat + boot_error;
    return false;
  }
  const uint64_t fat_bytes = FatBytesUsed(g);
  // Together with the full read below, this ensures that NextCluster finds an entry in memory for
  // any cluster of the data area. The data area itself is not checked against the image's size;
  // clusters that lie past its end fail when they are read.
  if (fat_bytes > uint64_t{g.SectorsPerFat} * g.BytesPerSector) {
    error = not_fat + "its FAT is too small for its " + std::to_string(g.ClusterCount) + " clusters";
    return false;
  }
  image.Fat.assign(static_cast<std::size_t>(fat_bytes), 0);
  const uint64_t fat_offset = uint64_t{g.ReservedSectors} * g.BytesPerSector;
  if (ReadBytes(source, fat_offset, image.Fat.data(), image.Fat.size()) != DosOk) {
    error = not_fat + "it ends inside its FAT";
    return false;
  }
  image.Geometry = g;
  return true;
}

// Closes only a descriptor, since bytes in memory belong to the caller. Resetting the source makes
// a second call harmless.
void Close(FatSource& source) {
  if (source.Descriptor >= 0) ::close(source.Descriptor);
  source = FatSource{};
}

// The FAT's entry for cluster, which must be at most ClusterCount + 1.
uint32_t NextCluster(const FatImage& image, uint32_t cluster) {
  // Two 12-bit entries share three bytes. Cluster 4 is the low 12 bits of the pair at byte 6,
  // cluster 5 the high 12 bits of the pair at byte 7; the byte at 7 belongs to both.
  const uint8_t* fat = image.Fat.data();
  if (image.Geometry.FatBits == 16) return Little16(fat + 2 * cluster);
  const uint32_t pair = Little16(fat + cluster + cluster / 2);
  return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
}

bool InDataArea(const FatGeometry& g, uint32_t cluster) { return cluster >= 2 && cluster <= g.ClusterCount + 1; }

// The clusters from first to the end mark, at most limit of them; 154 when
// the chain leaves the data area, reaches a free, reserved or bad cluster,
// or holds more than limit (a chain longer than the disk has clusters
// loops).
DosStatus FollowChain(const FatImage& image, uint32_t first, uint32_t limit, std::vector<uint16_t>& chain) {
  // On an error, chain may hold the clusters collected so far, so callers must not use it then.
  const FatGeometry& g = image.Geometry;
  const uint32_t end_mark = g.FatBits == 12 ? 0xFF8 : 0xFFF8;
  if (limit > g.ClusterCount) limit = g.ClusterCount;
  chain.clear();
  uint32_t cluster = first;
  while (true) {
    // Free (0), reserved (1) and bad entries need no tests of their own, as they all fall outside
    // the data area. Testing the length before adding a cluster ends a loop after at most limit
    // steps.
    if (!InDataArea(g, cluster) || chain.size() >= limit) return DosDataError;
    chain.push_back(static_cast<uint16_t>(cluster));
    cluster = NextCluster(image, cluster);
    if (cluster >= end_mark) return DosOk;
  }
}

// The cluster must be at least 2, or the unsigned subtraction wraps. On the 360 KB format, cluster
// 5 lies at 6144 + 3 * 1024 = 9216.
uint64_t ClusterOffset(const FatGeometry& g, uint32_t cluster) {
  return g.DataOffset + uint64_t{cluster - 2} * g.ClusterBytes;
}

// "." or "..", blank-padded.
bool IsDotEntry(const uint8_t* raw) {
  if (raw[0] != '.') return false;
  for (std::size_t i = raw[1] == '.' ? 2 : 1; i < 11; ++i) {
    if (raw[i] != ' ') return false;
  }
  return true;
}

// What a directory walk does next.
enum class Walk { Go, Stop };
using Visit = std::function<Walk(const uint8_t* raw)>;

// The entry in the 32 bytes at raw.
FatEntry EntryAt(const uint8_t* raw) {
  // Turns the padded 8 and 3 characters into a name, so "README  " and "TXT" become "README.TXT".
  // With an extension of blanks alone, find_last_not_of gives npos, and adding one makes it 0,
  // which erases the whole field and leaves out the dot.
  std::string base(reinterpret_cast<const char*>(raw), 8);
  std::string extension(reinterpret_cast<const char*>(raw + 8), 3);
  if (base[0] == '\x05') base[0] = '\xE5';  // a name whose first byte really is 0xE5
  base.erase(base.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  FatEntry entry;
  entry.Name = extension.empty() ? base : base + "." + extension;
  entry.Attributes = raw[11];
  entry.FirstCluster = static_cast<uint16_t>(Little16(raw + 26));
  entry.Size = Little32(raw + 28);
  return entry;
}

// Hands the entries of a directory block to visit, in order, as their raw
// 32 bytes; Stop at the end mark or when visit stops.
Walk VisitEntries(const uint8_t* block, std::size_t size, const Visit& visit) {
  for (std::size_t at = 0; at + EntryBytes <= size; at += EntryBytes) {
    const uint8_t* raw = block + at;
    const uint8_t attributes = raw[11];
    // A zero first byte means that neither this entry nor a later one was ever used, so the walk
    // ends here, and WalkDirectory reads no further clusters.
    if (raw[0] == 0x00) return Walk::Stop;
    if (raw[0] == 0xE5 || (attributes & 0x3F) == 0x0F || (attributes & FatVolumeLabel) != 0 || IsDotEntry(raw)) {
      continue;  // deleted, a piece of a long name, the volume label, a link to itself or its parent
    }
    if (visit(raw) == Walk::Stop) return Walk::Stop;
  }
  return Walk::Go;
}

// Hands the entries of the root (first cluster 0) or of the folder at
// first to visit, until the end or until visit stops.
DosStatus WalkDirectory(const FatImage& image, uint32_t first, const Visit& visit) {
  // The root is a fixed run of sectors, while a folder is a cluster chain like a file. A visit
  // that stops early still gives DosOk, so the visitor itself has to record whether it found
  // something. The raw pointer it gets is into a reused buffer and must not be kept.
  const FatGeometry& g = image.Geometry;
  std::vector<uint8_t> block;
  if (first == 0) {
    const uint64_t root_bytes = uint64_t{g.RootEntries} * EntryBytes;
    if (g.RootOffset + root_bytes > image.Source.Size) return DosDataError;  // the root runs past the image
    block.resize(root_bytes);
    if (const DosStatus code = ReadBytes(image.Source, g.RootOffset, block.data(), block.size()); code != DosOk) {
      return code;
    }
    VisitEntries(block.data(), block.size(), visit);
    return DosOk;
  }
  std::vector<uint16_t> chain;
  // The whole chain is followed before the first entry is visited, so a folder with a damaged
  // chain fails even when the wanted entry lies in an early cluster.
  if (const DosStatus code = FollowChain(image, first, g.ClusterCount, chain); code != DosOk) return code;
  block.resize(g.ClusterBytes);
  for (const uint16_t cluster : chain) {
    if (const DosStatus code = ReadBytes(image.Source, ClusterOffset(g, cluster), block.data(), block.size());
        code != DosOk) {
      return code;
    }
    if (VisitEntries(block.data(), block.size(), visit) == Walk::Stop) break;
  }
  return DosOk;
}

// The entry at raw is named name (as EntryAt makes it), but for the case
// of ASCII letters; compared in place, as every lookup passes most entries.
bool IsNamed(const uint8_t* raw, std::string_view name) {
  // Folds only a to z, whatever the locale; bytes from 0x80 up must match exactly.
  const auto fold = [](uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; };
  std::size_t base = 8, extension = 3;
  while (base > 0 && raw[base - 1] == ' ') --base;
  while (extension > 0 && raw[8 + extension - 1] == ' ') --extension;
  // Equal lengths are established first, which keeps the indexing of name below in range:
  // "README.TXT" must have 6 + 1 + 3 characters.
  if (name.size() != base + (extension > 0 ? 1 + extension : 0)) return false;
  for (std::size_t i = 0; i < base; ++i) {
    // Undoes the same 0x05 substitution as EntryAt, so that a listed name can be found again.
    const uint8_t c = i == 0 && raw[0] == 0x05 ? 0xE5 : raw[i];
    if (fold(c) != fold(static_cast<uint8_t>(name[i]))) return false;
  }
  if (extension == 0) return true;
  if (name[base] != '.') return false;
  for (std::size_t i = 0; i < extension; ++i) {
    if (fold(raw[8 + i]) != fold(static_cast<uint8_t>(name[base + 1 + i]))) return false;
  }
  return true;
}

}  // namespace

// The exchange leaves other without a descriptor, so its destructor does not close the file that
// now belongs to this image.
FatImage::FatImage(FatImage&& other) noexcept
    : Source(std::exchange(other.Source, FatSource{})), Geometry(other.Geometry), Fat(std::move(other.Fat)) {}

FatImage& FatImage::operator=(FatImage&& other) noexcept {
  // Without this test, assigning an image to itself would close its own source.
  if (this != &other) {
    Close(Source);
    Source = std::exchange(other.Source, FatSource{});
    Geometry = other.Geometry;
    Fat = std::move(other.Fat);
  }
  return *this;
}

FatImage::~FatImage() { Close(Source); }

bool OpenFatImage(const std::string& path, FatImage& image, std::string& error) {
  image = FatImage{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  // From here the image owns the descriptor, so on the failure paths below assigning an empty
  // image closes it.
  image.Source.Descriptor = fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "is not a regular file";
    image = FatImage{};
    return false;
  }
  image.Source.Size = static_cast<uint64_t>(info.st_size);
  if (Open(image, error)) return true;
  image = FatImage{};
  return false;
}

// The bytes are not copied: they must stay valid and unchanged for as long as the image is used.
bool OpenFatImageInMemory(const uint8_t* bytes, std::size_t size, FatImage& image, std::string& error) {
  image = FatImage{};
  image.Source.Memory = bytes;
  image.Source.Size = size;
  if (Open(image, error)) return true;
  image = FatImage{};
  return false;
}

// entry serves as the cursor: it starts as the root, a directory at cluster 0, and each match
// becomes the folder searched next. An empty path therefore gives the root. When a name occurs
// twice, the first entry wins. On an error, entry may hold a folder partway along the path.
DosStatus FindFatEntry(const FatImage& image, const std::vector<std::string>& path, FatEntry& entry) {
  entry = FatEntry{};
  entry.Attributes = FatDirectory;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool last = i + 1 == path.size();
    bool found = false;
    const DosStatus code = WalkDirectory(image, entry.FirstCluster, [&](const uint8_t* raw) {
      if (!IsNamed(raw, path[i])) return Walk::Go;
      entry = EntryAt(raw);
      found = true;
      return Walk::Stop;
    });
    if (code != DosOk) return code;
    if (!found) return last ? DosFileNotFound : DosPathNotFound;
    if (!last && !entry.IsDirectory()) return DosPathNotFound;
    // Cluster 0 stands for the root in WalkDirectory, so a damaged subfolder starting there would
    // show the root's contents as its own.
    if (entry.IsDirectory() && entry.FirstCluster == 0) return DosDataError;  // only the root starts there
  }
  return DosOk;
}

DosStatus ListFatDirectory(const FatImage& image, const std::vector<std::string>& path,
                           std::vector<FatEntry>& entries) {
  entries.clear();
  FatEntry folder;
  const DosStatus code = FindFatEntry(image, path, folder);
  // Here the last component has to be a folder too, so its absence is reported as a path not
  // found.
  if (code == DosFileNotFound) return DosPathNotFound;
  if (code != DosOk) return code;
  if (!folder.IsDirectory()) return DosPathNotFound;
  const DosStatus listed = WalkDirectory(image, folder.FirstCluster, [&entries](const uint8_t* raw) {
    entries.push_back(EntryAt(raw));
    return Walk::Go;
  });
  // A read error partway must not leave a partial list that looks complete.
  if (listed != DosOk) entries.clear();
  return listed;
}

DosStatus OpenFatFile(const FatImage& image, const std::vector<std::string>& path, FatFile& file) {
  file = FatFile{};
  FatEntry entry;
  if (const DosStatus code = FindFatEntry(image, path, entry); code != DosOk) return code;
  if (entry.IsDirectory()) return DosAccessDenied;
  const FatGeometry& g = image.Geometry;
  // Rounds up: with clusters of 1024 bytes, a file of 1025 bytes needs two.
  const uint64_t clusters = (uint64_t{entry.Size} + g.ClusterBytes - 1) / g.ClusterBytes;
  // An empty file owns no cluster, so a first cluster other than 0 contradicts its size.
  if (clusters == 0) return entry.FirstCluster == 0 ? DosOk : DosDataError;
  if (clusters > g.ClusterCount) return DosDataError;
  std::vector<uint16_t> chain;
  // Passing the expected count as the limit makes a longer chain fail here, and the comparison
  // below catches a shorter one. ReadFatFile can then index Clusters for any position below Size.
  if (const DosStatus code = FollowChain(image, entry.FirstCluster, static_cast<uint32_t>(clusters), chain);
      code != DosOk) {
    return code;
  }
  if (chain.size() != clusters) return DosDataError;  // the chain ends before the size does
  file.Size = entry.Size;
  file.Clusters = std::move(chain);
  return DosOk;
}

DosStatus ReadFatFile(const FatImage& image, const FatFile& file, uint32_t offset, void* buffer, uint32_t count,
                      uint32_t& done) {
  done = 0;
  // Reading at or past the end is no error but delivers zero bytes. It also keeps the subtraction
  // below from wrapping and an empty file's cluster list from being indexed.
  if (offset >= file.Size) return DosOk;
  if (count > file.Size - offset) count = file.Size - offset;
  const FatGeometry& g = image.Geometry;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // Each round stays within one cluster, since the next one may lie elsewhere. With 1024-byte
    // clusters, 100 bytes from offset 1000 are 24 from the first cluster and 76 from the second.
    // After an error, done counts the pieces completed before it.
    const uint32_t position = offset + done;
    const uint32_t within = position % g.ClusterBytes;
    uint32_t piece = g.ClusterBytes - within;
    if (piece > count - done) piece = count - done;
    const uint16_t cluster = file.Clusters[position / g.ClusterBytes];
    if (const DosStatus code = ReadBytes(image.Source, ClusterOffset(g, cluster) + within, bytes + done, piece);
        code != DosOk) {
      return code;
    }
    done += piece;
  }
  return DosOk;
}
