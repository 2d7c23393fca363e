/*
 * Builds VHD images as strings and reads VHD files back into plain disks. Dynamic and Differencing
 * both go through Sparse and differ in the test for which sectors to store. Flatten follows a
 * differencing file to its parent, calling itself until it reaches an image without one, and lays
 * each child's stored sectors over the disk below. Writer and reader share the field offsets, the
 * big-endian numbers and the padding to 512-byte sectors, so a change to one side needs the same
 * change to the other.
 */
#include "support/vhd_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace vhd {
namespace {

constexpr std::size_t Sector = 512;

// Most significant byte first: 0x00010000 is stored as 00 01 00 00. The string must already reach
// past at + 3.
void Put32(std::string& s, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}
void Put64(std::string& s, std::size_t at, uint64_t v) {
  Put32(s, at, static_cast<uint32_t>(v >> 32));
  Put32(s, at + 4, static_cast<uint32_t>(v));
}
uint32_t Get32(const std::string& s, std::size_t at) {
  uint32_t v = 0;
  // Without the cast, a char above 0x7F could be sign-extended and spoil the higher bytes.
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}
uint64_t Get64(const std::string& s, std::size_t at) { return uint64_t{Get32(s, at)} << 32 | Get32(s, at + 4); }

// The ones' complement of the byte sum, the checksum field counted as zero.
void Seal(std::string& s, std::size_t start, std::size_t length, std::size_t field) {
  Put32(s, start + field, 0);
  uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += static_cast<uint8_t>(s[start + i]);
  Put32(s, start + field, ~sum);
}

std::string Footer(uint64_t size, uint32_t type, const UniqueId& id) {
  std::string f(Sector, '\0');
  std::memcpy(f.data(), "conectix", 8);
  Put32(f, 8, 2);
  Put32(f, 12, 0x00010000);
  Put64(f, 16, Sector);  // the dynamic header follows the footer's copy
  Put32(f, 24, 0x12345678);
  std::memcpy(f.data() + 28, "tnts", 4);  // a creator that sizes by the footer's size
  Put32(f, 32, 0x00010000);
  std::memcpy(f.data() + 36, "Wi2k", 4);
  Put64(f, 40, size);
  // The current size, the one that Flatten reads; the field before it is the original size.
  Put64(f, 48, size);
  Put32(f, 56, 0xFFFF10FF);  // the largest geometry: the size is the footer's
  Put32(f, 60, type);
  std::memcpy(f.data() + 68, id.data(), 16);
  // Last, because the checksum covers every field set above.
  Seal(f, 0, Sector, 64);
  return f;
}

// Each char becomes one 16-bit unit, so text must be ASCII: "A" gives 00 41 big-endian and 41 00
// otherwise.
std::string Utf16(const std::string& text, bool big_endian) {
  std::string out;
  for (const char c : text) {
    out += big_endian ? '\0' : c;
    out += big_endian ? c : '\0';
  }
  return out;
}

// Rounds up to whole sectors: 513 bytes become 1,024, while 512 and 0 stay as they are.
std::string Padded(std::string bytes) {
  bytes.resize((bytes.size() + Sector - 1) / Sector * Sector, '\0');
  return bytes;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A dynamic or differencing VHD: the sectors for which held says true are
// stored, in blocks of block_bytes.
template <typename Held>
std::string Sparse(const std::string& raw, uint32_t block_bytes, uint32_t type, const UniqueId& id,
                   const std::string& parent_file, const Locators& locators, Held held) {
  // raw must be a whole number of sectors, since sectors are copied and compared 512 bytes at a
  // time.
  const uint64_t size = raw.size();
  const uint64_t sectors_per_block = block_bytes / Sector;
  const uint64_t blocks = (size + block_bytes - 1) / block_bytes;
  const std::string footer = Footer(size, type, id);
  std::string header(1024, '\0');
  std::memcpy(header.data(), "cxsparse", 8);
  Put64(header, 8, ~uint64_t{0});
  // The footer's copy takes sector 0 and the header sectors 1 and 2.
  const uint64_t table_at = 3 * Sector;
  Put64(header, 16, table_at);
  Put32(header, 24, 0x00010000);
  Put32(header, 28, static_cast<uint32_t>(blocks));
  Put32(header, 32, block_bytes);
  // An entry of all ones means that the block is not stored.
  std::string table(Padded(std::string(blocks * 4, '\xFF')));
  // The header is still unfinished here. It holds its place so that file.size() gives true offsets
  // for the locators, and is replaced once sealed.
  std::string file = footer + header + table;
  if (type == 4) {
    // The child knows its parent by the id in the parent's footer, which is the last sector of
    // parent_file.
    std::memcpy(header.data() + 40, parent_file.data() + parent_file.size() - Sector + 68, 16);
    Put32(header, 56, Get32(parent_file, parent_file.size() - Sector + 24));
    // The name field has 512 bytes, room for 256 characters.
    const std::string name = Utf16(locators.Name, true).substr(0, 512);
    std::memcpy(header.data() + 64, name.data(), name.size());
    int slot = 0;
    const auto locator = [&](const char* code, const std::string& data) {
      if (data.empty()) return;
      // Entries are 24 bytes from offset 576 on, so the second is at 600; an empty locator uses no
      // slot.
      const std::size_t entry = 576 + 24 * static_cast<std::size_t>(slot++);
      std::memcpy(header.data() + entry, code, 4);
      Put32(header, entry + 4, static_cast<uint32_t>(Padded(data).size() / Sector));
      Put32(header, entry + 8, static_cast<uint32_t>(data.size()));
      Put64(header, entry + 16, file.size());
      file += Padded(data);
    };
    locator("W2ru", Utf16(locators.Relative, false));
    locator("W2ku", Utf16(locators.Absolute, false));
    locator("MacX", locators.Url);
  }
  Seal(header, 0, 1024, 36);
  file.replace(Sector, 1024, header);
  // One bit a sector, padded: a 2 MB block has 4,096 sectors and so a bitmap of 512 bytes.
  const std::size_t bitmap_bytes = Padded(std::string((sectors_per_block + 7) / 8, '\0')).size();
  for (uint64_t block = 0; block < blocks; ++block) {
    std::string bitmap(bitmap_bytes, '\0');
    std::string data(block_bytes, '\0');
    bool any = false;
    for (uint64_t s = 0; s < sectors_per_block; ++s) {
      const uint64_t sector = block * sectors_per_block + s;
      // The last block may reach past the end of the disk; those sectors stay unmarked.
      if (sector * Sector >= size || !held(sector)) continue;
      any = true;
      // The first sector is the highest bit: sector 9 of a block is bit 0x40 of byte 1.
      bitmap[s / 8] = static_cast<char>(bitmap[s / 8] | 0x80 >> (s % 8));
      data.replace(s * Sector, Sector, raw, sector * Sector, Sector);
    }
    if (!any) continue;
    // The entry is the sector where the bitmap starts, so it must be taken before the block is
    // appended.
    Put32(file, table_at + 4 * block, static_cast<uint32_t>(file.size() / Sector));
    file += bitmap + data;
  }
  return file + footer;
}

}  // namespace

UniqueId NewId() {
  static std::mt19937 random(std::random_device{}());
  UniqueId id{};
  for (uint8_t& byte : id) byte = static_cast<uint8_t>(random());
  return id;
}

std::string Dynamic(const std::string& raw, uint32_t block_bytes, const UniqueId& id) {
  // Sectors of zeros are left out, as a sector not stored reads as zeros.
  return Sparse(raw, block_bytes, 3, id, "", {}, [&raw](uint64_t sector) {
    return raw.compare(sector * Sector, Sector, std::string(Sector, '\0')) != 0;
  });
}

std::string Differencing(const std::string& raw, const std::string& parent_raw, const std::string& parent_file,
                         uint32_t block_bytes, const UniqueId& id, const Locators& locators) {
  // Only sectors that differ from the parent's are stored, so equal disks give a child without
  // blocks. parent_raw should be as long as raw.
  return Sparse(raw, block_bytes, 4, id, parent_file, locators, [&](uint64_t sector) {
    return raw.compare(sector * Sector, Sector, parent_raw, sector * Sector, Sector) != 0;
  });
}

bool Flatten(const std::string& path, std::string& raw, std::string& error) {
  std::string file;
  if (!ReadFile(path, file) || file.size() < Sector) {
    error = "cannot read " + path;
    return false;
  }
  const std::string footer = file.substr(file.size() - Sector);
  const uint32_t type = Get32(footer, 60);
  const uint64_t size = Get64(footer, 48);
  // A fixed disk is its plain bytes followed by the footer, with no table to read.
  if (type == 2) {
    raw = file.substr(0, size);
    return true;
  }
  const std::size_t header_at = Get64(footer, 16);
  const std::size_t table_at = Get64(file, header_at + 16);
  const uint32_t block_bytes = Get32(file, header_at + 32);
  const uint64_t sectors_per_block = block_bytes / Sector;
  const std::size_t bitmap_bytes = Padded(std::string((sectors_per_block + 7) / 8, '\0')).size();
  // What sectors not stored here read as: zeros, or the parent's disk for a differencing image.
  std::string below(size, '\0');
  if (type == 4) {
    std::string parent;
    // The relative locator is tried before the absolute one, and the first that gives a path is
    // used.
    for (const char* code : {"W2ru", "W2ku"}) {
      for (int i = 0; i < 8 && parent.empty(); ++i) {
        const std::size_t entry = header_at + 576 + 24 * static_cast<std::size_t>(i);
        if (file.compare(entry, 4, code) != 0) continue;
        const std::string data = file.substr(Get64(file, entry + 16), Get32(file, entry + 8));
        // Takes the low byte of each little-endian unit and turns backslashes into slashes.
        for (std::size_t c = 0; c < data.size(); c += 2) parent += data[c] == '\\' ? '/' : data[c];
        if (parent.compare(0, 2, "./") == 0) {
          // A relative path starts from the child's folder: ".\base.vhd" named by "/tmp/child.vhd"
          // becomes "/tmp/base.vhd". Without a slash in path, rfind gives npos, and npos + 1 is 0,
          // so the folder is empty.
          parent = path.substr(0, path.rfind('/') + 1) + parent.substr(2);
        } else if (std::strcmp(code, "W2ru") == 0) {
          parent = path.substr(0, path.rfind('/') + 1) + parent;
        }
      }
    }
    if (parent.empty() || !Flatten(parent, below, error)) {
      // An error from further down the chain is kept, as it names the file that failed.
      if (error.empty()) error = path + " names no parent";
      return false;
    }
    // The parent's disk may have another size; a longer child reads zeros past its end.
    below.resize(size, '\0');
  }
  raw.assign(size, '\0');
  for (uint64_t sector = 0; sector * Sector < size; ++sector) {
    // With 2 MB blocks, sector 5,000 is sector 904 of block 1.
    const uint64_t block = sector / sectors_per_block, s = sector % sectors_per_block;
    const uint32_t entry = Get32(file, table_at + 4 * block);
    bool held = false;
    if (entry != 0xFFFFFFFF) {
      // Widened before the multiplication, which could overflow 32 bits.
      const std::size_t bitmap_at = std::size_t{entry} * Sector;
      held = (static_cast<uint8_t>(file[bitmap_at + s / 8]) & (0x80 >> (s % 8))) != 0;
      if (held) raw.replace(sector * Sector, Sector, file, bitmap_at + bitmap_bytes + s * Sector, Sector);
    }
    if (!held) raw.replace(sector * Sector, Sector, below, sector * Sector, Sector);
  }
  return true;
}

}  // namespace vhd
