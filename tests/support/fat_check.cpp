/*
 * Check decodes the boot sector into a Volume, compares the FAT copies, then lets Folder walk the
 * tree from the root. Folder has Claim mark each chain's clusters in Owner and Gather fetch their
 * bytes, and fills the caller's Tree through Out. Only after that walk can Check tell lost
 * clusters, taken in the FAT but unowned. A fault found by Claim or Folder goes into Fault, which
 * callers test after each call. Format builds an empty volume with the same layout arithmetic.
 */
#include "support/fat_check.h"

#include <cstring>
#include <set>

namespace fat_check {

namespace {

// Reads width bytes, at most 4, low byte first; the caller keeps at + width within v.
uint32_t Get(const std::vector<uint8_t>& v, uint64_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | v[at + static_cast<uint64_t>(i)];
  return value;
}

void Put(std::vector<uint8_t>& v, uint64_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) v[at + static_cast<uint64_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Refers to the caller's bytes without copying them, so it must not outlive them. Bits stays 0
// until the kind is known. Cluster numbers start at 2, so the highest is Clusters + 1.
struct Volume {
  explicit Volume(const std::vector<uint8_t>& bytes) : Bytes(bytes) {}
  const std::vector<uint8_t>& Bytes;
  int Bits = 0;
  uint32_t SectorBytes = 0, ClusterBytes = 0, Clusters = 0, FatBytes = 0, Fats = 0, RootEntries = 0;
  uint32_t RootCluster = 0, InfoSector = 0;
  uint64_t FatStart = 0, RootStart = 0, DataStart = 0;
  std::vector<int> Owner;  // per cluster: 0 free in the tree's eyes, 1 owned
  std::string Fault;
  Tree* Out = nullptr;

  // Two FAT12 entries share three bytes: cluster 2 is the low 12 bits of the word at offset 3,
  // cluster 3 the high 12 bits of the word at offset 4. FAT32 uses only 28 bits, the top four
  // being reserved.
  uint32_t Entry(uint32_t cluster) const {
    if (Bits == 12) {
      const uint32_t pair = Get(Bytes, FatStart + cluster * 3 / 2, 2);
      return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
    }
    if (Bits == 16) return Get(Bytes, FatStart + cluster * 2ull, 2);
    return Get(Bytes, FatStart + cluster * 4ull, 4) & 0x0FFFFFFF;
  }
  bool IsEnd(uint32_t value) const {
    return Bits == 12 ? value >= 0xFF8 : Bits == 16 ? value >= 0xFFF8 : value >= 0x0FFFFFF8;
  }
  uint64_t Offset(uint32_t cluster) const { return DataStart + uint64_t{cluster - 2} * ClusterBytes; }

  // The chain from first, each cluster claimed; empty with Fault set when
  // it is broken.
  std::vector<uint32_t> Claim(uint32_t first, const std::string& path) {
    std::vector<uint32_t> chain;
    uint32_t cluster = first;
    while (true) {
      // Must come before the look at Owner, which has no element for a number past Clusters + 1.
      if (cluster < 2 || cluster > Clusters + 1) {
        Fault = path + ": its chain leaves the data area at " + std::to_string(cluster);
        return {};
      }
      // Also ends a chain that loops, since it comes back to a cluster it has claimed itself.
      if (Owner[cluster] != 0) {
        Fault = path + ": cluster " + std::to_string(cluster) + " is in two chains";
        return {};
      }
      Owner[cluster] = 1;
      chain.push_back(cluster);
      const uint32_t next = Entry(cluster);
      if (IsEnd(next)) return chain;
      if (next == 0) {
        Fault = path + ": its chain reaches a free cluster";
        return {};
      }
      cluster = next;
    }
  }

  std::string Name(const uint8_t* raw) const {
    std::string base(reinterpret_cast<const char*>(raw), 8), ext(reinterpret_cast<const char*>(raw + 8), 3);
    // A first byte of E5 marks a deleted entry, so a name that really begins with it is stored
    // with 05.
    if (base[0] == '\x05') base[0] = '\xE5';
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
  }

  // Checks one folder and, by recursion, those below it. slots is the folder's whole content, path
  // is empty for the root and else ends in "/", and self and parent are the clusters that "." and
  // ".." must name.
  void Folder(const std::vector<uint8_t>& slots, const std::string& path, uint32_t self, uint32_t parent, int depth) {
    if (depth > 32) {
      Fault = path + ": folders nest too deep";
      return;
    }
    std::size_t first = 0;
    if (!path.empty()) {
      // "." and ".." first.
      if (slots.size() < 64 || std::memcmp(slots.data(), ".          ", 11) != 0 ||
          std::memcmp(slots.data() + 32, "..         ", 11) != 0) {
        Fault = path + ": no \".\" and \"..\" first";
        return;
      }
      const auto cluster_of = [this, &slots](std::size_t at) {
        return Get(slots, at + 26, 2) | (Bits == 32 ? Get(slots, at + 20, 2) << 16 : 0);
      };
      if (cluster_of(0) != self || cluster_of(32) != parent) {
        Fault = path + ": \".\" or \"..\" names the wrong cluster";
        return;
      }
      first = 64;
    }
    std::set<std::string> names;
    int pieces = 0;  // long-name pieces waiting for their short entry
    uint8_t piece_sum = 0;
    for (std::size_t at = first; at + 32 <= slots.size(); at += 32) {
      const uint8_t* raw = slots.data() + at;
      if (raw[0] == 0x00) break;
      if (raw[0] == 0xE5) {
        if (pieces > 0) Fault = path + ": a long name without its short entry";
        pieces = 0;
        continue;
      }
      if ((raw[11] & 0x3F) == 0x0F) {
        if (pieces > 0 && raw[13] != piece_sum) Fault = path + ": long-name pieces of two names";
        piece_sum = raw[13];
        ++pieces;
        continue;
      }
      if (pieces > 0) {
        uint8_t sum = 0;
        // Rotates the 8-bit sum right by one and adds the next raw name byte; the result must
        // equal the sum stored in the pieces.
        for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + raw[i]);
        if (sum != piece_sum) Fault = path + ": a long name without its short entry";
        pieces = 0;
      }
      if (!Fault.empty()) return;
      if ((raw[11] & 0x08) != 0) continue;  // the volume label
      const std::string name = Name(raw);
      if (name == "." || name == "..") {
        Fault = path + ": \".\" or \"..\" out of place";
        return;
      }
      if (!names.insert(name).second) {
        Fault = path + ": two entries named " + name;
        return;
      }
      const std::string inner = path + name;
      const uint32_t cluster = Get(slots, at + 26, 2) | (Bits == 32 ? Get(slots, at + 20, 2) << 16 : 0);
      const uint32_t size = Get(slots, at + 28, 4);
      if ((raw[11] & 0x10) != 0) {
        if (size != 0) Fault = inner + ": a folder with a size";
        const std::vector<uint32_t> chain = Claim(cluster, inner);
        if (!Fault.empty()) return;
        (*Out)[inner + "/"] = "";
        const uint32_t self_for_children = cluster;
        // The children's ".." must name this folder, but 0 when it is the root, even on FAT32
        // where the root has a cluster of its own.
        Folder(Gather(chain), inner + "/", self_for_children, self == RootId() ? 0 : self, depth + 1);
        if (!Fault.empty()) return;
        continue;
      }
      std::string bytes;
      if (size == 0) {
        if (cluster != 0) Fault = inner + ": an empty file with a cluster";
      } else {
        const std::vector<uint32_t> chain = Claim(cluster, inner);
        if (!Fault.empty()) return;
        // Rounded up, the chain must fit exactly: with 512-byte clusters a file of 513 bytes needs
        // 2, and 1 or 3 are faults.
        if (chain.size() != (uint64_t{size} + ClusterBytes - 1) / ClusterBytes) {
          Fault = inner + ": size " + std::to_string(size) + " does not fit its " + std::to_string(chain.size()) +
                  " clusters";
          return;
        }
        const std::vector<uint8_t> all = Gather(chain);
        bytes.assign(all.begin(), all.begin() + size);
      }
      if (!Fault.empty()) return;
      (*Out)[inner] = bytes;
    }
    if (pieces > 0) Fault = path + ": a long name without its short entry";
  }

  // The FAT12 and FAT16 root lies outside the data area and has no cluster, so 0 stands for it.
  uint32_t RootId() const { return Bits == 32 ? RootCluster : 0; }

  std::vector<uint8_t> Gather(const std::vector<uint32_t>& chain) const {
    std::vector<uint8_t> all;
    for (const uint32_t cluster : chain) {
      all.insert(all.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(Offset(cluster)),
                 Bytes.begin() + static_cast<std::ptrdiff_t>(Offset(cluster) + ClusterBytes));
    }
    return all;
  }
};

}  // namespace

// On a fault, tree keeps what was read up to then. free_bytes is set only once the sweep for lost
// clusters has passed, though before the FSInfo count is compared.
std::string Check(const std::vector<uint8_t>& bytes, Tree& tree, uint64_t* free_bytes) {
  tree.clear();
  if (bytes.size() < 512) return "shorter than a boot sector";
  Volume v(bytes);
  v.Out = &tree;
  v.SectorBytes = Get(bytes, 11, 2);
  const uint32_t cluster_sectors = bytes[13], reserved = Get(bytes, 14, 2);
  v.Fats = bytes[16];
  v.RootEntries = Get(bytes, 17, 2);
  const uint64_t total = Get(bytes, 19, 2) != 0 ? Get(bytes, 19, 2) : Get(bytes, 32, 4);
  uint32_t fat_sectors = Get(bytes, 22, 2);
  // FAT32 leaves the 16-bit FAT size at 0; FAT12 and FAT16 are told apart further down by the
  // number of clusters.
  if (fat_sectors == 0) {
    v.Bits = 32;
    fat_sectors = Get(bytes, 36, 4);
    v.RootCluster = Get(bytes, 44, 4);
    v.InfoSector = Get(bytes, 48, 2);
  }
  // Sector and cluster size are divisors below, so zeros must be turned away here.
  if (v.SectorBytes == 0 || cluster_sectors == 0 || v.Fats == 0) return "a boot sector without parameters";
  v.ClusterBytes = v.SectorBytes * cluster_sectors;
  v.FatStart = uint64_t{reserved} * v.SectorBytes;
  v.RootStart = v.FatStart + uint64_t{v.Fats} * fat_sectors * v.SectorBytes;
  const uint64_t root_sectors = (uint64_t{v.RootEntries} * 32 + v.SectorBytes - 1) / v.SectorBytes;
  v.DataStart = v.RootStart + root_sectors * v.SectorBytes;
  // With 2880 sectors, 1 reserved, two FATs of 9 and 224 root entries (14 sectors), the data
  // starts at sector 33 and leaves 2847 clusters of one sector, hence FAT12.
  v.Clusters = static_cast<uint32_t>((total - v.DataStart / v.SectorBytes) / cluster_sectors);
  if (v.Bits == 0) v.Bits = v.Clusters < 4085 ? 12 : 16;
  if (v.DataStart + uint64_t{v.Clusters} * v.ClusterBytes > bytes.size()) return "the volume is cut short";
  const uint64_t entries = uint64_t{v.Clusters} + 2;
  // Only the bytes that hold entries are compared: 2847 clusters make 2849 FAT12 entries or 4274
  // bytes, not the 4608 of 9 sectors.
  v.FatBytes =
      static_cast<uint32_t>(v.Bits == 12 ? (entries * 3 + 1) / 2 : entries * static_cast<uint32_t>(v.Bits) / 8);
  for (uint32_t copy = 1; copy < v.Fats; ++copy) {
    const uint64_t other = v.FatStart + uint64_t{copy} * fat_sectors * v.SectorBytes;
    if (std::memcmp(bytes.data() + v.FatStart, bytes.data() + other, v.FatBytes) != 0) {
      return "FAT copy " + std::to_string(copy + 1) + " differs from the first";
    }
  }
  v.Owner.assign(v.Clusters + 2, 0);
  std::vector<uint8_t> root;
  if (v.Bits == 32) {
    const std::vector<uint32_t> chain = v.Claim(v.RootCluster, "the root");
    if (!v.Fault.empty()) return v.Fault;
    root = v.Gather(chain);
  } else {
    root.assign(bytes.begin() + static_cast<std::ptrdiff_t>(v.RootStart),
                bytes.begin() + static_cast<std::ptrdiff_t>(v.RootStart + uint64_t{v.RootEntries} * 32));
  }
  v.Folder(root, "", v.RootId(), 0, 0);
  if (!v.Fault.empty()) return v.Fault;
  uint32_t free_clusters = 0;
  for (uint32_t cluster = 2; cluster <= v.Clusters + 1; ++cluster) {
    const uint32_t entry = v.Entry(cluster);
    const bool bad = v.Bits == 12 ? entry == 0xFF7 : v.Bits == 16 ? entry == 0xFFF7 : entry == 0x0FFFFFF7;
    if (entry == 0) {
      ++free_clusters;
    } else if (v.Owner[cluster] == 0 && !bad) {
      return "cluster " + std::to_string(cluster) + " is lost: taken, but in no chain";
    }
  }
  if (free_bytes != nullptr) *free_bytes = uint64_t{free_clusters} * v.ClusterBytes;
  if (v.Bits == 32 && v.InfoSector != 0 && v.InfoSector != 0xFFFF) {
    const uint64_t info = uint64_t{v.InfoSector} * v.SectorBytes;
    const uint32_t counted = Get(bytes, info + 488, 4);
    // FFFFFFFF says that the count is unknown, so it is not held against the volume.
    if (Get(bytes, info, 4) == 0x41615252 && counted != 0xFFFFFFFF && counted != free_clusters) {
      return "the FSInfo free count is " + std::to_string(counted) + ", not " + std::to_string(free_clusters);
    }
  }
  return "";
}

// Check goes by the cluster count, so bits must agree with it: 12 below 4085 clusters, 16 from
// there on.
std::vector<uint8_t> Format(int bits, uint32_t clusters, uint32_t cluster_sectors, uint32_t root_entries) {
  const uint32_t sector = 512;
  if (bits == 32) root_entries = 0;
  const uint32_t reserved = bits == 32 ? 32 : 1;
  const uint64_t entries = uint64_t{clusters} + 2;
  const uint64_t fat_bytes = bits == 12 ? (entries * 3 + 1) / 2 : entries * static_cast<uint32_t>(bits) / 8;
  const uint32_t fat_sectors = static_cast<uint32_t>((fat_bytes + sector - 1) / sector);
  const uint32_t root_sectors = (root_entries * 32 + sector - 1) / sector;
  const uint64_t total = reserved + 2ull * fat_sectors + root_sectors + uint64_t{clusters} * cluster_sectors;
  // All zeros already means free FAT entries and a root folder without entries.
  std::vector<uint8_t> v(total * sector, 0);
  v[0] = 0xEB;
  v[1] = 0x3C;
  v[2] = 0x90;
  std::memcpy(&v[3], "MSWIN4.1", 8);
  Put(v, 11, sector, 2);
  v[13] = static_cast<uint8_t>(cluster_sectors);
  Put(v, 14, reserved, 2);
  v[16] = 2;
  Put(v, 17, root_entries, 2);
  // The 16-bit field holds 65535 at most; a larger total goes to the 32-bit field and leaves this
  // one 0, which Check looks for.
  if (total < 65536) {
    Put(v, 19, static_cast<uint32_t>(total), 2);
  } else {
    Put(v, 32, static_cast<uint32_t>(total), 4);
  }
  v[21] = 0xF8;
  // The extended boot record: drive, signature, serial number, label and
  // the kind's name, after FAT32's own fields.
  const std::size_t extended = bits == 32 ? 64 : 36;
  if (bits == 32) {
    Put(v, 36, fat_sectors, 4);
    Put(v, 44, 2, 4);  // the root in cluster 2
    Put(v, 48, 1, 2);  // FSInfo in sector 1
    Put(v, 50, 6, 2);  // the boot sector's copy in sector 6
  } else {
    Put(v, 22, fat_sectors, 2);
  }
  v[extended] = 0x80;
  v[extended + 2] = 0x29;
  Put(v, extended + 3, 0x1234ABCD, 4);
  std::memcpy(&v[extended + 7], "NO NAME    ", 11);
  std::memcpy(&v[extended + 18], bits == 12 ? "FAT12   " : bits == 16 ? "FAT16   " : "FAT32   ", 8);
  v[510] = 0x55;
  v[511] = 0xAA;
  // Must follow the last write to the boot sector, or the copy would differ.
  if (bits == 32) std::memcpy(&v[6 * sector], v.data(), sector);
  for (uint32_t copy = 0; copy < 2; ++copy) {
    const uint64_t fat = (reserved + uint64_t{copy} * fat_sectors) * sector;
    if (bits == 12) {
      // Entries 0 and 1 stand for no cluster: the bytes F8 FF FF hold FF8, whose low byte repeats
      // the media byte, and FFF.
      Put(v, fat, 0xFFFFF8, 3);
    } else if (bits == 16) {
      Put(v, fat, 0xFFF8, 2);
      Put(v, fat + 2, 0xFFFF, 2);
    } else {
      Put(v, fat, 0x0FFFFFF8, 4);
      Put(v, fat + 4, 0x0FFFFFFF, 4);
      Put(v, fat + 8, 0x0FFFFFFF, 4);  // the root's one cluster
    }
  }
  if (bits == 32) {
    Put(v, 512, 0x41615252, 4);
    Put(v, 512 + 484, 0x61417272, 4);
    // The root has taken cluster 2, so one fewer is free, and the hint for the next free cluster
    // is 3.
    Put(v, 512 + 488, clusters - 1, 4);
    Put(v, 512 + 492, 3, 4);
    Put(v, 512 + 508, 0xAA550000, 4);
  }
  return v;
}

}  // namespace fat_check
