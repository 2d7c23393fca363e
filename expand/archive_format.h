// The member header of the distribution archives ("TN1.PRG", "TN2.PRG",
// "TNA.PRG"). An archive is a plain sequence of members, each a 26-byte
// header followed at once by the member's LZW code stream:
//
//   offset  size  field
//        0    13  member name, ended by a NUL within these 13 bytes
//       13     9  not read by the expansion; tnpack keeps the member's
//                 original size here (4 bytes little-endian at 13, and the
//                 mark byte OriginalSizeMark at 17), the rest zero
//       22     4  compressed size, 32 bits little-endian: the length of the
//                 code stream that follows, up to the byte holding the end code
//
// Pure helpers only: packing and parsing bytes, no file access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

constexpr size_t ArchiveHeaderSize = 26;
constexpr size_t MemberNameFieldSize = 13;
constexpr size_t MemberNameMaxLength = MemberNameFieldSize - 1;
constexpr size_t UnusedFieldOffset = 13;
constexpr size_t UnusedFieldSize = 9;
constexpr size_t CompressedSizeOffset = 22;
constexpr uint8_t OriginalSizeMark = 0x4F;  // 'O'

struct ArchiveMemberHeader {
  uint8_t Name[MemberNameFieldSize];
  uint8_t Unused[UnusedFieldSize];
  uint32_t CompressedSize;
};

inline uint32_t ReadLittleEndian32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void WriteLittleEndian32(uint8_t* p, uint32_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
  p[2] = uint8_t(value >> 16);
  p[3] = uint8_t(value >> 24);
}

// The header held in 26 bytes as they stand in the archive.
inline ArchiveMemberHeader ParseMemberHeader(const uint8_t* bytes) {
  ArchiveMemberHeader header;
  std::memcpy(header.Name, bytes, MemberNameFieldSize);
  std::memcpy(header.Unused, bytes + UnusedFieldOffset, UnusedFieldSize);
  header.CompressedSize = ReadLittleEndian32(bytes + CompressedSizeOffset);
  return header;
}

// The 26 archive bytes of a header.
inline void PackMemberHeader(const ArchiveMemberHeader& header, uint8_t* bytes) {
  std::memcpy(bytes, header.Name, MemberNameFieldSize);
  std::memcpy(bytes + UnusedFieldOffset, header.Unused, UnusedFieldSize);
  WriteLittleEndian32(bytes + CompressedSizeOffset, header.CompressedSize);
}

// The text of the name field before its first NUL; empty when the field
// holds no NUL at all.
inline std::string MemberName(const ArchiveMemberHeader& header) {
  const void* nul = std::memchr(header.Name, 0, MemberNameFieldSize);
  if (nul == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(header.Name),
                     static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - header.Name));
}

// A header for a member called name. False, and the header untouched, when
// the name is empty, longer than MemberNameMaxLength or holds a NUL.
inline bool MakeMemberHeader(std::string_view name, uint32_t compressed_size, uint32_t original_size,
                             ArchiveMemberHeader& header) {
  if (name.empty() || name.size() > MemberNameMaxLength) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  ArchiveMemberHeader made{};
  std::memcpy(made.Name, name.data(), name.size());
  WriteLittleEndian32(made.Unused, original_size);
  made.Unused[4] = OriginalSizeMark;
  made.CompressedSize = compressed_size;
  header = made;
  return true;
}

// The original size kept by tnpack in the unused bytes, when it is there.
inline bool StoredOriginalSize(const ArchiveMemberHeader& header, uint32_t& original_size) {
  if (header.Unused[4] != OriginalSizeMark) return false;
  for (size_t i = 5; i < UnusedFieldSize; ++i) {
    if (header.Unused[i] != 0) return false;
  }
  original_size = ReadLittleEndian32(header.Unused);
  return true;
}
