/*
 * Works out which byte ranges of a disk hold FAT volumes and lets a caller choose one by number.
 * FindFatVolumes looks at the first sector to decide between one whole volume and a partition
 * table; for a table, Reader gathers the entries under a trial sector size and checks that a boot
 * sector turns up where they point. The size that fits turns sector numbers into bytes, and the
 * volumes are listed in DOS's order. PickDiskVolume works on that list, with a number such as
 * SplitPartitionSuffix takes from a drive entry.
 */
#include "console/pc/drives/disk/disk_layout.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "console/leaf/little_endian.h"

namespace {

constexpr uint32_t Sector = 512;
constexpr int MostLogicalDrives = 128;  // a chain longer than any FDISK made is a loop

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// A FAT boot sector: a jump, and parameters that make sense.
bool LooksLikeBootSector(const uint8_t* s) {
  const uint32_t bytes_per_sector = Little16(s + 11);
  const uint32_t reserved = Little16(s + 14);
  // The 55 AA signature is not part of this test, since a partition table carries it as well and
  // it could not tell the two apart.
  return (s[0] == 0xEB || s[0] == 0xE9) && IsPowerOfTwo(bytes_per_sector) && bytes_per_sector >= 512 &&
         bytes_per_sector <= 4096 && IsPowerOfTwo(s[13]) && reserved > 0 && s[16] > 0 &&
         (s[21] == 0xF0 || s[21] >= 0xF8);
}

// The FAT types, and the hidden forms (0x10 more) that boot managers give them.
bool IsFatPartition(uint8_t type) {
  // Type 0x16 becomes 0x06 and counts as FAT; 0x1F becomes 0x0F, which is extended and does not.
  const uint8_t shown = type >= 0x10 && type < 0x20 ? static_cast<uint8_t>(type - 0x10) : type;
  return shown == 0x01 || shown == 0x04 || shown == 0x06 || shown == 0x0B || shown == 0x0C || shown == 0x0E;
}
bool IsExtendedPartition(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

struct Entry {
  uint8_t Type = 0;
  uint64_t First = 0, Count = 0;  // in the disk's sectors
};

Entry EntryAt(const uint8_t* table, int index) {
  const uint8_t* e = table + 446 + 16 * index;
  return Entry{e[4], Little32(e + 8), Little32(e + 12)};
}

bool HasSignature(const uint8_t* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

// The partitions of the table for one sector size: every entry, primary
// (numbered 1 to 4) and logical (5 on), whatever its type.
struct Table {
  std::vector<std::pair<int, Entry>> Primary, Logical;
};

class Reader {
 public:
  Reader(VolumeBytes& disk, const uint8_t* mbr) : disk_(disk), mbr_(mbr) {}

  // Starts from an empty table, so it can be called once for each trial size. The links of a chain
  // count from the extended partition's start, but a logical drive counts from its own EBR: with
  // the extended partition at 1000 and a link of 500, the next EBR is at 1500, and a drive at 63
  // in it starts at 1563.
  bool Collect(uint32_t sector_size, Table& table, std::string& error) {
    table = Table{};
    for (int i = 0; i < 4; ++i) {
      const Entry entry = EntryAt(mbr_, i);
      if (entry.Type != 0) table.Primary.emplace_back(i + 1, entry);
    }
    int number = 5;
    for (const auto& [index, extended] : table.Primary) {
      if (!IsExtendedPartition(extended.Type)) continue;
      std::set<uint64_t> seen;
      uint64_t next = 0;  // of the next EBR, from the extended partition's start
      for (int count = 0; count < MostLogicalDrives; ++count) {
        const uint64_t at = extended.First + next;
        // An EBR met twice means that the chain loops; what was found up to there is kept.
        if (!seen.insert(at).second) break;
        uint8_t ebr[Sector];
        if ((at + 1) * sector_size > disk_.Size() || disk_.Read(at * sector_size, ebr, Sector) != DosOk ||
            !HasSignature(ebr)) {
          break;  // the chain ends where it cannot be followed, as for DOS
        }
        Entry logical = EntryAt(ebr, 0);
        if (logical.Type != 0 && logical.Count != 0) {
          logical.First += at;
          table.Logical.emplace_back(number++, logical);
        }
        const Entry link = EntryAt(ebr, 1);
        if (!IsExtendedPartition(link.Type) || link.Count == 0) break;
        next = link.First;
      }
    }
    for (const auto* list : {&table.Primary, &table.Logical}) {
      for (const auto& [index, entry] : *list) {
        if (!IsFatPartition(entry.Type) || entry.Count == 0) continue;
        // First and Count are 64 bits wide though the table holds 32, so neither the sum nor the
        // product in bytes can wrap.
        if (entry.First == 0 || (entry.First + entry.Count) * sector_size > disk_.Size()) {
          error = "has partition " + std::to_string(index) + " reaching past the end of the disk";
          return false;
        }
      }
    }
    return true;
  }

  // The boot sector of the first FAT partition is found at this size, and
  // above 512 bytes says that it counts its sectors in that size.
  bool Fits(uint32_t sector_size, const Table& table) {
    for (const auto* list : {&table.Primary, &table.Logical}) {
      for (const auto& [index, entry] : *list) {
        if (!IsFatPartition(entry.Type) || entry.Count == 0) continue;
        uint8_t boot[Sector];
        if ((entry.First + entry.Count) * sector_size > disk_.Size() ||
            disk_.Read(entry.First * sector_size, boot, Sector) != DosOk) {
          return false;
        }
        // The first FAT partition alone decides. One at sector 256 is looked for at byte 131,072
        // with 512-byte sectors and at 1,048,576 with 4,096, so a wrong size reads some other
        // place.
        return LooksLikeBootSector(boot) && (sector_size == Sector || Little16(boot + 11) == sector_size);
      }
    }
    return false;
  }

 private:
  VolumeBytes& disk_;
  const uint8_t* mbr_;
};

DiskVolume VolumeOf(int number, const Entry& entry, uint32_t sector_size) {
  return DiskVolume{entry.First * sector_size, entry.Count * sector_size, "partition " + std::to_string(number),
                    number};
}

}  // namespace

bool FindFatVolumes(VolumeBytes& disk, DiskPartitions& layout, std::string& error) {
  layout = DiskPartitions{};
  const DiskVolume whole{0, disk.Size(), "", 0};
  uint8_t head[Sector];
  if (disk.Size() < Sector) {
    layout.Volumes.push_back(whole);  // the volume says it is too short
    return true;
  }
  if (disk.Read(0, head, Sector) != DosOk) {
    error = "cannot be read";
    return false;
  }
  // The boot sector test comes first because a FAT boot sector can end in the same signature, and
  // its code would then be read as table entries.
  if (LooksLikeBootSector(head) || !HasSignature(head)) {
    layout.Volumes.push_back(whole);
    return true;
  }
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const Entry entry = EntryAt(head, i);
    if (entry.Type == 0xEE) {
      error =
          "has a GUID partition table (GPT), which DOS does not read; tnsetup needs an MBR partition table "
          "(sfdisk --label dos) with a FAT partition, or a FAT volume without partitions";
      return false;
    }
    any = any || entry.Type != 0;
  }
  if (!any) {
    layout.Volumes.push_back(whole);  // no table after all: the volume says what is wrong
    return true;
  }
  Reader reader(disk, head);
  Table table;
  uint32_t chosen = Sector;
  // 512 is tried first, and errors are dropped because a wrong size can make a good table seem to
  // reach past the disk. When no size fits, chosen stays 512.
  for (const uint32_t size : {Sector, 4096u, 2048u}) {
    std::string ignored;
    if (reader.Collect(size, table, ignored) && reader.Fits(size, table)) {
      chosen = size;
      break;
    }
  }
  // Collected again because the last trial may have left the table of another size, and because
  // this time the error is wanted.
  if (!reader.Collect(chosen, table, error)) return false;
  layout.SectorSize = chosen;
  // DOS's order: the first primary FAT partition, the logical drives, the
  // other primary FAT partitions.
  bool first = true;
  std::vector<DiskVolume> later;
  // With FAT partitions 1, 2, 5 and 6 the list becomes 1, 5, 6, 2: the first primary goes straight
  // in, and the others wait in later until the logical drives are listed.
  for (const auto& [number, entry] : table.Primary) {
    if (!IsFatPartition(entry.Type) || entry.Count == 0) continue;
    (first ? layout.Volumes : later).push_back(VolumeOf(number, entry, chosen));
    first = false;
  }
  for (const auto& [number, entry] : table.Logical) {
    // No test for an empty entry is needed, as Collect leaves out logical drives with a count of
    // 0.
    if (IsFatPartition(entry.Type)) layout.Volumes.push_back(VolumeOf(number, entry, chosen));
  }
  layout.Volumes.insert(layout.Volumes.end(), later.begin(), later.end());
  if (layout.Volumes.empty()) {
    error =
        "has an MBR partition table without a FAT partition (types 01, 04, 06, 0B, 0C or 0E, or hidden 11, 14, "
        "16, 1B, 1C or 1E, primary or logical)";
    return false;
  }
  return true;
}

bool PickDiskVolume(const DiskPartitions& layout, int partition, DiskVolume& volume, std::string& error) {
  if (partition == 0 && !layout.Volumes.empty()) {
    volume = layout.Volumes.front();
    return true;
  }
  for (const DiskVolume& candidate : layout.Volumes) {
    if (candidate.Partition == partition) {
      volume = candidate;
      return true;
    }
  }
  std::string numbers;
  for (const DiskVolume& candidate : layout.Volumes) {
    // A whole disk has number 0 and is left out, so an empty list here leads to the message about
    // one volume without partitions.
    if (candidate.Partition == 0) continue;
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(candidate.Partition);
  }
  error =
      "has no FAT partition " + std::to_string(partition) +
      (numbers.empty() ? std::string(": it is one volume without partitions") : "; its FAT partitions are " + numbers);
  return false;
}

bool SplitPartitionSuffix(const std::string& entry, std::string& path, int& partition) {
  // The last # counts, so a name may contain others: a#b.img#5 gives a#b.img and 5. At most three
  // digits are let through, which keeps stoi within range, and a leading 0 refuses both #0 and
  // #05.
  const std::size_t mark = entry.rfind('#');
  if (mark == std::string::npos || mark == 0 || mark + 1 == entry.size() || entry.size() - mark > 4) return false;
  const std::string digits = entry.substr(mark + 1);
  if (digits[0] == '0' || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  path = entry.substr(0, mark);
  partition = std::stoi(digits);
  return true;
}
