/*
 * Reads and builds raw directory entries in place, at fixed byte offsets, and keeps no state
 * between calls. The predicates sort a slot by its first byte and its attribute byte, and the name
 * functions go between padded 8+3 bytes and NAME.EXT text. KeyOfEntry and KeyOfName must fold and
 * pad alike, since lookups compare their results byte for byte.
 */
#include "console/pc/fat/fat_entry.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "console/leaf/dos_name.h"
#include "console/leaf/little_endian.h"

namespace fat {

// The mask drops the two top bits, so 0x4F still counts, while 0x1F and 0x2F do not.
bool IsLongNamePiece(const uint8_t* raw) { return (raw[11] & 0x3F) == 0x0F; }
bool IsDotEntry(const uint8_t* raw) {
  if (raw[0] != '.') return false;
  for (std::size_t i = raw[1] == '.' ? 2 : 1; i < 11; ++i) {
    if (raw[i] != ' ') return false;
  }
  return true;
}
bool IsListed(const uint8_t* raw) {
  return raw[0] != 0x00 && raw[0] != DeletedMark && !IsLongNamePiece(raw) && (raw[11] & AttributeVolume) == 0 &&
         !IsDotEntry(raw);
}
bool IsFree(const uint8_t* raw) { return raw[0] == 0x00 || raw[0] == DeletedMark; }

uint32_t FirstClusterOf(const uint8_t* raw, bool fat32) {
  // Bytes 20 and 21 count as the high half on FAT32 only; elsewhere whatever they hold must not
  // change the cluster.
  return Little16(raw + 26) | (fat32 ? Little16(raw + 20) << 16 : 0);
}
void SetFirstCluster(uint8_t* raw, uint32_t cluster) {
  SetLittle16(raw + 26, cluster);
  SetLittle16(raw + 20, cluster >> 16);
}

bool ShortName(const std::string& name, uint8_t out[11]) {
  std::string dos;
  // A name that MakeDosName would alter is refused, not stored under another spelling.
  if (!MakeDosName(name, dos) || dos != name) return false;
  std::memset(out, ' ', 11);
  const std::size_t dot = dos.find('.');
  const std::string base = dos.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : dos.substr(dot + 1);
  std::copy(base.begin(), base.end(), out);
  std::copy(extension.begin(), extension.end(), out + 8);
  if (out[0] == DeletedMark) out[0] = 0x05;  // a name that really begins with 0xE5
  return true;
}

std::string NameOf(const uint8_t* raw) {
  std::string base(reinterpret_cast<const char*>(raw), 8);
  std::string extension(reinterpret_cast<const char*>(raw + 8), 3);
  if (base[0] == '\x05') base[0] = '\xE5';
  // For an all-blank part find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole part
  // is erased.
  base.erase(base.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  return extension.empty() ? base : base + "." + extension;
}

namespace {

uint8_t Fold(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

}  // namespace

NameKey KeyOfEntry(const uint8_t* raw) {
  NameKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = Fold(raw[i]);
  return key;
}

bool KeyOfName(const std::string& name, NameKey& key) {
  const std::size_t dot = name.find('.');
  // Without a dot, find gives npos and min takes the whole name as base: README gives 6 and 0,
  // A.TXT gives 1 and 3.
  const std::size_t base = std::min(dot, name.size());
  const std::size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
  if (base > 8 || extension > 3 ||
      (dot != std::string::npos && (extension == 0 || name.find('.', dot + 1) != std::string::npos))) {
    return false;
  }
  if ((base > 0 && name[base - 1] == ' ') || (extension > 0 && name.back() == ' ')) return false;
  // A stored first byte 0x05 stands for 0xE5, which marks deleted entries:
  // no entry's name begins with 0x05.
  if (!name.empty() && name[0] == '\x05') return false;
  key.fill(' ');
  for (std::size_t i = 0; i < base; ++i) key[i] = Fold(static_cast<uint8_t>(name[i]));
  for (std::size_t i = 0; i < extension; ++i) key[8 + i] = Fold(static_cast<uint8_t>(name[base + 1 + i]));
  if (key[0] == DeletedMark) key[0] = 0x05;
  return true;
}

uint8_t NameChecksum(const uint8_t* raw) {
  uint8_t sum = 0;
  // Rotates the sum right by one bit, then adds the next byte modulo 256: 0x01 becomes 0x80 before
  // the add.
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + raw[i]);
  return sum;
}

void Stamp(uint8_t* raw, bool creation) {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  int year = local.tm_year + 1900;
  uint32_t date = 0, time = 0;
  if (year < 1980) {
    date = (1 << 5) | 1;  // 1 January 1980, the first day DOS knows
  } else {
    // The year has seven bits, so 1980 + 127 is the last that fits.
    if (year > 2107) year = 2107;
    date = static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  }
  SetLittle16(raw + 22, time);
  SetLittle16(raw + 24, date);
  SetLittle16(raw + 18, date);  // last access
  if (creation) {
    // The time field counts steps of two seconds; the odd second goes here as hundredths, so 37
    // seconds store 18 there and 100 here.
    raw[13] = static_cast<uint8_t>(local.tm_sec % 2 * 100);
    SetLittle16(raw + 14, time);
    SetLittle16(raw + 16, date);
  }
}

}  // namespace fat
