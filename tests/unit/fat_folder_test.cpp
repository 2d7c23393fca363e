// A folder as the FAT volume keeps it, its names indexed, against a plain
// reading of the same slots as the volume did it before it kept folders:
// every lookup a walk over the slots up to the first never-used one,
// comparing the names as text without regard to case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/pc/fat/fat_entry.h"
#include "console/pc/fat/fat_folder.h"
#include "table.h"

namespace {

using Slots = std::vector<std::vector<uint8_t>>;

// A slot from a letter: a capital or small letter is an entry of that name
// (a small one stored in lower case, as DOS never writes it), '-' a deleted
// entry, '.' a never-used slot, 'l' a long-name piece, 'v' the volume label,
// 'd' the entry ".", 'e' an entry whose name begins with byte 0xE5 (stored
// as 0x05).
std::vector<uint8_t> SlotOf(char letter) {
  std::vector<uint8_t> raw(32, 0);
  if (letter == '.') return raw;
  std::memset(raw.data(), ' ', 11);
  raw[11] = fat::AttributeArchive;
  switch (letter) {
    case '-': std::memcpy(raw.data(), "\xE5OLD", 4); break;
    case 'l':
      std::memcpy(raw.data(), "\x41n\0a\0m", 6);
      raw[11] = 0x0F;
      break;
    case 'v':
      std::memcpy(raw.data(), "LABEL", 5);
      raw[11] = fat::AttributeVolume;
      break;
    case 'd':
      raw[0] = '.';
      raw[11] = fat::AttributeDirectory;
      break;
    case 'e': std::memcpy(raw.data(), "\x05X", 2); break;
    default: raw[0] = static_cast<uint8_t>(letter);
  }
  return raw;
}

// The plain reading: the end, the slot a new entry takes, and the first
// listed entry of a name.
struct PlainFolder {
  const Slots& Raw;
  std::size_t End() const {
    std::size_t slot = 0;
    while (slot < Raw.size() && Raw[slot][0] != 0x00) ++slot;
    return slot;
  }
  std::size_t FreeSlot() const {
    for (std::size_t slot = 0; slot < Raw.size(); ++slot) {
      if (Raw[slot][0] == 0x00 || Raw[slot][0] == fat::DeletedMark) return slot;
    }
    return Raw.size();
  }
  std::size_t Find(const std::string& name) const {
    const auto upper = [](std::string text) {
      for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      return text;
    };
    for (std::size_t slot = 0; slot < End(); ++slot) {
      if (fat::IsListed(Raw[slot].data()) && upper(fat::NameOf(Raw[slot].data())) == upper(name)) return slot;
    }
    return FatFolder::None;
  }
};

void ExpectAsPlain(const FatFolder& kept, const Slots& raw) {
  const PlainFolder plain{raw};
  ASSERT_EQ(kept.SlotCount(), raw.size());
  EXPECT_EQ(kept.End(), plain.End());
  EXPECT_EQ(kept.FreeSlot(), plain.FreeSlot());
  for (const std::string name : {"A", "B", "C", "S", "a", "b", "LABEL", "OLD", "\xE5X", "\x05X", "X", "."}) {
    fat::NameKey key;
    const std::size_t found = fat::KeyOfName(name, key) ? kept.Find(key) : FatFolder::None;
    EXPECT_EQ(found, plain.Find(name)) << "the name " << name;
  }
  for (std::size_t slot = 0; slot < raw.size(); ++slot) {
    EXPECT_EQ(std::memcmp(kept.At(slot), raw[slot].data(), 32), 0) << "slot " << slot;
  }
}

// Rows: the slots as read, a cluster's slots (each cluster appended on its
// own, as the volume reads them), and the changes, each a slot and what it
// then holds; after the reading and after every change the kept folder
// answers as the plain reading of the same slots.
const table::Row<std::string, std::size_t, std::vector<std::pair<std::size_t, char>>> Rows[] = {
    {"names are found without regard to case", {"AbaB-C.", 7, {}}},
    {"the first of two entries of a name is found, then the second", {"AABA.", 5, {{0, '-'}, {1, '-'}, {3, '-'}}}},
    {"a new entry takes the first deleted slot", {"A-B-C.", 6, {{1, 'S'}, {3, 'b'}, {5, 'X'}}}},
    {"an entry at the end moves it on by the slot marked after it", {"AB.S.", 5, {{3, '.'}, {2, 'C'}}}},
    {"an entry at the end with no mark after it brings what follows to light", {"AB.S.", 5, {{2, 'C'}}}},
    {"a slot made never-used ends the folder there", {"ABCS.", 5, {{1, '.'}, {1, 'B'}}}},
    {"long-name pieces, the label, \".\" and deleted entries are not listed", {"dlvA-lB.", 8, {{3, '-'}}}},
    {"a first byte 0x05 is the name's 0xE5", {"eA.", 3, {{0, '-'}, {0, 'e'}}}},
    {"nothing beyond the end is seen, in later clusters neither",
     {"AB"
      "C."
      "S.",
      2,
      {{4, 'A'}, {3, 'S'}}}},
    {"a full folder has no free slot until one is deleted",
     {"ABC"
      "SAB",
      3,
      {{4, '-'}, {4, 'C'}}}},
    {"the end reaches a cluster read later",
     {"AB"
      "..",
      2,
      {{2, 'C'}, {3, 'S'}}}},
};

TEST(FatFolderTest, AnswersAsAPlainReadingOfItsSlots) {
  table::ForEach(Rows, [](const std::string& letters, std::size_t cluster,
                          const std::vector<std::pair<std::size_t, char>>& changes) {
    Slots raw;
    for (const char letter : letters) raw.push_back(SlotOf(letter));
    FatFolder kept;
    for (std::size_t first = 0; first < raw.size(); first += cluster) {
      std::vector<uint8_t> bytes;
      for (std::size_t slot = first; slot < first + cluster && slot < raw.size(); ++slot) {
        bytes.insert(bytes.end(), raw[slot].begin(), raw[slot].end());
      }
      kept.Append(bytes.data(), bytes.size());
    }
    ExpectAsPlain(kept, raw);
    for (const auto& [slot, letter] : changes) {
      SCOPED_TRACE("slot " + std::to_string(slot) + " made '" + std::string(1, letter) + "'");
      raw[slot] = SlotOf(letter);
      kept.Put(slot, raw[slot].data());
      ExpectAsPlain(kept, raw);
    }
  });
}

}  // namespace
