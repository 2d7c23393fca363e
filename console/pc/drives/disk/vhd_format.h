// The structures of a Virtual PC disk (VHD), as Microsoft's published
// description of the format gives them: the 512-byte footer at
// the end of every VHD (and its copy at the start of a dynamic or
// differencing one), the dynamic disk header it points to, with the block
// table's place and the parent's identity and locators. All big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t VhdFooterBytes = 512;
constexpr std::size_t VhdHeaderBytes = 1024;
constexpr uint32_t VhdFixed = 2, VhdDynamic = 3, VhdDifferencing = 4;
constexpr uint32_t VhdUnallocated = 0xFFFFFFFF;

struct VhdFooter {
  uint32_t DiskType = 0;
  uint64_t DataOffset = 0;  // the dynamic header's offset
  uint64_t CurrentSize = 0;
  uint32_t Cylinders = 0, Heads = 0, SectorsPerTrack = 0;
  uint32_t Timestamp = 0;
  std::array<uint8_t, 4> Creator{};
  std::array<uint8_t, 16> UniqueId{};
  // The disk's bytes as QEMU and Virtual PC count them: the geometry's for
  // the images of Virtual PC and of QEMU's default, the footer's size for
  // every other creator (Hyper-V, 86Box, QEMU's force_size) and for a
  // geometry at its largest.
  uint64_t DiskSize() const;
};

// The ones' complement of the sum of the bytes, those of the checksum at
// checksum_at counted as zeros.
uint32_t VhdChecksum(const uint8_t* bytes, std::size_t count, std::size_t checksum_at);

// True for 512 bytes that start with the footer's cookie ("conectix").
bool HasVhdCookie(const uint8_t* bytes);
// The footer in bytes; false with an error ("has a VHD footer whose
// checksum is wrong") when its cookie or checksum is not right.
bool ParseVhdFooter(const uint8_t* bytes, VhdFooter& footer, std::string& error);
// Sets the footer's checksum after a change of its fields.
void SealVhdFooter(uint8_t* bytes);

struct VhdParentLocator {
  std::array<char, 4> Code{};  // "W2ru", "W2ku", "MacX", ...
  uint32_t Length = 0;         // of its data, in bytes
  uint64_t Offset = 0;         // of its data in the file
};

struct VhdHeader {
  uint64_t TableOffset = 0;
  uint32_t MaxTableEntries = 0;
  uint32_t BlockBytes = 0;
  std::array<uint8_t, 16> ParentId{};
  uint32_t ParentTimestamp = 0;
  std::string ParentName;  // UTF-8
  std::vector<VhdParentLocator> Locators;
};

// The dynamic header in 1,024 bytes; false with an error when its cookie,
// checksum or block size is not right.
bool ParseVhdHeader(const uint8_t* bytes, VhdHeader& header, std::string& error);

// The host path a parent locator's data names, relative paths taken from
// the child's folder; empty for a locator of no path kind.
std::string VhdLocatorPath(const VhdParentLocator& locator, const std::vector<uint8_t>& data,
                           const std::string& child_folder);

// UTF-16 text (little- or big-endian) as UTF-8, up to its first NUL.
std::string Utf16ToUtf8(const uint8_t* bytes, std::size_t count, bool big_endian);
