// One folder of a FAT volume as the volume keeps it for a run: its slots,
// read once, and its names indexed, so that a lookup costs the same in a
// folder of ten thousand entries as in one of ten. The volume's own changes
// go through Put, which keeps the index what a fresh reading of the slots
// would give: no one else writes the volume while the run has it.
//
// What the index holds is what DOS sees: the slots before the first
// never-used one (first byte 0x00, the end of the folder), and of those the
// entries DOS lists, by their eleven stored bytes folded to upper case; of
// two entries of one name the first is the one found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "console/pc/fat/fat_entry.h"

class FatFolder {
 public:
  static constexpr std::size_t None = SIZE_MAX;

  // The folder's chain; empty for the fixed root of FAT12 and FAT16.
  std::vector<uint32_t> Clusters;

  // Takes the next bytes of the folder in order (a cluster, or the whole
  // fixed root): whole slots of 32 bytes.
  void Append(const uint8_t* bytes, std::size_t count);

  std::size_t SlotCount() const { return raw_.size() / fat::EntryBytes; }
  // The first never-used slot; SlotCount() when none was read.
  std::size_t End() const { return end_; }
  bool Ended() const { return end_ < SlotCount(); }
  const uint8_t* At(std::size_t slot) const { return raw_.data() + slot * fat::EntryBytes; }

  // The first listed entry named key before the end; None when there is
  // none.
  std::size_t Find(const fat::NameKey& key) const;
  // Where a new entry goes: the first deleted slot before the end, else the
  // end itself; SlotCount() when every slot read is in use.
  std::size_t FreeSlot() const { return deleted_.empty() ? end_ : *deleted_.begin(); }

  // The slot now holds raw, as written to the volume.
  void Put(std::size_t slot, const uint8_t* raw);

 private:
  struct Named {
    std::size_t First;  // the first slot of the name
    std::size_t Count;  // slots of the name before the end
  };
  struct KeyHash {
    std::size_t operator()(const fat::NameKey& key) const;
  };
  // The slot's part in the index, as it counts before the end: put in, or
  // taken out.
  void Count(std::size_t slot, bool in);
  void AddName(const fat::NameKey& key, std::size_t slot);
  void RemoveName(const fat::NameKey& key, std::size_t slot);
  // Moves the end to the first never-used slot from slot on, indexing the
  // slots it passes.
  void Extend(std::size_t slot);

  std::vector<uint8_t> raw_;
  std::size_t end_ = 0;
  std::set<std::size_t> deleted_;  // deleted slots before the end
  std::unordered_map<fat::NameKey, Named, KeyHash> names_;
};
