#include "console/pc/fat/fat_folder.h"

#include <cstring>

using namespace fat;

std::size_t FatFolder::KeyHash::operator()(const NameKey& key) const {
  uint64_t low = 0;
  uint32_t high = 0;
  std::memcpy(&low, key.data(), 8);
  std::memcpy(&high, key.data() + 8, 3);
  // splitmix64's finish, so that every byte of the name reaches the bits
  // the table uses.
  uint64_t h = low * 0x9E3779B97F4A7C15u + high;
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9u;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBu;
  return static_cast<std::size_t>(h ^ (h >> 31));
}

void FatFolder::Append(const uint8_t* bytes, std::size_t count) {
  const bool open = !Ended();
  const std::size_t first = SlotCount();
  raw_.insert(raw_.end(), bytes, bytes + count / EntryBytes * EntryBytes);
  if (open) Extend(first);
}

std::size_t FatFolder::Find(const NameKey& key) const {
  const auto named = names_.find(key);
  return named == names_.end() ? None : named->second.First;
}

void FatFolder::Count(std::size_t slot, bool in) {
  const uint8_t* raw = At(slot);
  if (raw[0] == DeletedMark) {
    if (in) {
      deleted_.insert(slot);
    } else {
      deleted_.erase(slot);
    }
  } else if (IsListed(raw)) {
    if (in) {
      AddName(KeyOfEntry(raw), slot);
    } else {
      RemoveName(KeyOfEntry(raw), slot);
    }
  }
}

void FatFolder::AddName(const NameKey& key, std::size_t slot) {
  const auto [named, added] = names_.try_emplace(key, Named{slot, 0});
  if (!added && slot < named->second.First) named->second.First = slot;
  ++named->second.Count;
}

void FatFolder::RemoveName(const NameKey& key, std::size_t slot) {
  const auto named = names_.find(key);
  if (named == names_.end()) return;
  if (--named->second.Count == 0) {
    names_.erase(named);
    return;
  }
  if (named->second.First != slot) return;
  // Another entry of the name (a volume written elsewhere may have two)
  // is found now.
  for (std::size_t next = slot + 1; next < end_; ++next) {
    if (IsListed(At(next)) && KeyOfEntry(At(next)) == key) {
      named->second.First = next;
      return;
    }
  }
}

void FatFolder::Extend(std::size_t slot) {
  end_ = slot;
  while (end_ < SlotCount() && At(end_)[0] != 0x00) Count(end_++, true);
}

void FatFolder::Put(std::size_t slot, const uint8_t* raw) {
  if (slot >= end_) {
    // Beyond the end nothing is seen, until the end's own slot is used.
    std::memcpy(raw_.data() + slot * EntryBytes, raw, EntryBytes);
    if (slot == end_ && raw[0] != 0x00) Extend(slot);
    return;
  }
  Count(slot, false);
  std::memcpy(raw_.data() + slot * EntryBytes, raw, EntryBytes);
  if (raw[0] != 0x00) {
    Count(slot, true);
    return;
  }
  // A slot marked never-used ends the folder there.
  for (std::size_t after = slot + 1; after < end_; ++after) Count(after, false);
  end_ = slot;
}
