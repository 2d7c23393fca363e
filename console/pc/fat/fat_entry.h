// The 32 bytes of a FAT directory entry: its 8.3 name, attributes, first
// cluster and DOS date and time, as the volume writer reads and makes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace fat {

constexpr uint32_t EntryBytes = 32;
constexpr uint8_t DeletedMark = 0xE5;
constexpr uint8_t AttributeReadOnly = 0x01;
constexpr uint8_t AttributeDirectory = 0x10;
constexpr uint8_t AttributeArchive = 0x20;
constexpr uint8_t AttributeVolume = 0x08;

bool IsLongNamePiece(const uint8_t* raw);
bool IsDotEntry(const uint8_t* raw);
// A slot DOS lists: not free, deleted, a long-name piece, the label, "." or "..".
bool IsListed(const uint8_t* raw);
bool IsFree(const uint8_t* raw);

uint32_t FirstClusterOf(const uint8_t* raw, bool fat32);
void SetFirstCluster(uint8_t* raw, uint32_t cluster);

// "NAME.EXT" as the entry's eleven blank-padded bytes; false when it is
// not an 8.3 name as MakeDosName makes them.
bool ShortName(const std::string& name, uint8_t out[11]);
// The entry's name as "NAME.EXT".
std::string NameOf(const uint8_t* raw);

// A name as lookups compare it: the entry's eleven stored bytes with ASCII
// letters in upper case, so that names match without regard to case.
using NameKey = std::array<uint8_t, 11>;
NameKey KeyOfEntry(const uint8_t* raw);
// The key of the entries named name ("NAME.EXT", as NameOf gives it, in
// any case); false when no entry is named so: more than 8 bytes before the
// dot or 3 after it, a second dot, a blank at the end of either part.
bool KeyOfName(const std::string& name, NameKey& key);
// The checksum of a short name that its long-name pieces carry.
uint8_t NameChecksum(const uint8_t* raw);

// The host clock as DOS keeps it, in the entry's modification date and
// time and last access date; with creation, its creation stamp too.
void Stamp(uint8_t* raw, bool creation);

}  // namespace fat
