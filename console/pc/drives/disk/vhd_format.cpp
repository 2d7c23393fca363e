/*
 * Turns the on-disk structures of a VHD into fields and back into a sealed footer, without
 * touching a file itself. ParseVhdFooter and ParseVhdHeader both go through Sealed, which checks
 * cookie and checksum before any field is read. The header yields the parent's name and locators;
 * VhdLocatorPath later turns a locator's data, which the caller has read, into a path on this
 * host. Numbers are big-endian throughout, while the Windows locators hold little-endian UTF-16.
 */
#include "console/pc/drives/disk/vhd_format.h"

#include <cctype>
#include <cstring>

#include "console/leaf/big_endian.h"

namespace {

// The most that cylinders, heads and sectors are taken to express: 267,382,800 sectors, about
// 127.5 GiB.
constexpr uint64_t LargestGeometry = 65535ull * 16 * 255;

bool CreatorIs(const std::array<uint8_t, 4>& creator, const char* name) {
  return std::memcmp(creator.data(), name, 4) == 0;
}

// Writes one code point in one to four bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& text, uint32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | code >> 6);
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | code >> 12);
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | code >> 18);
    text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// "%20" and its kin in a file URL.
std::string Unescaped(const std::string& url) {
  std::string text;
  for (std::size_t i = 0; i < url.size(); ++i) {
    // Both digits are checked first because stoi throws on text that is no number; a percent sign
    // without two hex digits stays as it is.
    if (url[i] == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
      text += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      text += url[i];
    }
  }
  return text;
}

}  // namespace

uint64_t VhdFooter::DiskSize() const {
  const uint64_t geometry = uint64_t{Cylinders} * Heads * SectorsPerTrack;
  // For these two creators the geometry gives the size: 1000 cylinders, 16 heads and 63 sectors
  // make 516,096,000 bytes, whatever CurrentSize says. At the largest geometry the disk may be
  // bigger than it can express, so CurrentSize is used.
  if ((CreatorIs(Creator, "vpc ") || CreatorIs(Creator, "qemu")) && geometry != LargestGeometry) return geometry * 512;
  return CurrentSize;
}

// Adds up the bytes except the four of the checksum field itself and inverts the sum, so the
// field's present content does not matter: a sum of 0x1000 gives 0xFFFFEFFF.
uint32_t VhdChecksum(const uint8_t* bytes, std::size_t count, std::size_t checksum_at) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i < checksum_at || i >= checksum_at + 4) sum += bytes[i];
  }
  return ~sum;
}

// Looks at the cookie alone; whether the checksum holds is left to ParseVhdFooter.
bool HasVhdCookie(const uint8_t* bytes) { return std::memcmp(bytes, "conectix", 8) == 0; }

namespace {

// A structure that starts with its 8-byte cookie and holds the checksum of
// its bytes at checksum_at; the reason in error when it does not.
bool Sealed(const uint8_t* bytes, const char* cookie, std::size_t size, std::size_t checksum_at, const char* missing,
            const char* wrong, std::string& error) {
  if (std::memcmp(bytes, cookie, 8) != 0) {
    error = missing;
    return false;
  }
  if (VhdChecksum(bytes, size, checksum_at) != Big32(bytes + checksum_at)) {
    error = wrong;
    return false;
  }
  return true;
}

}  // namespace

bool ParseVhdFooter(const uint8_t* bytes, VhdFooter& footer, std::string& error) {
  if (!Sealed(bytes, "conectix", VhdFooterBytes, 64, "has no VHD footer", "has a VHD footer whose checksum is wrong",
              error)) {
    return false;
  }
  footer = VhdFooter{};
  footer.DataOffset = Big64(bytes + 16);
  footer.Timestamp = Big32(bytes + 24);
  std::memcpy(footer.Creator.data(), bytes + 28, 4);
  footer.CurrentSize = Big64(bytes + 48);
  footer.Cylinders = Big16(bytes + 56);
  footer.Heads = bytes[58];
  footer.SectorsPerTrack = bytes[59];
  footer.DiskType = Big32(bytes + 60);
  std::memcpy(footer.UniqueId.data(), bytes + 68, 16);
  return true;
}

// To be called after the last change to the footer's bytes, as any later one makes the checksum
// wrong.
void SealVhdFooter(uint8_t* bytes) { SetBig32(bytes + 64, VhdChecksum(bytes, VhdFooterBytes, 64)); }

bool ParseVhdHeader(const uint8_t* bytes, VhdHeader& header, std::string& error) {
  if (!Sealed(bytes, "cxsparse", VhdHeaderBytes, 36, "has no dynamic disk header where its footer says",
              "has a dynamic disk header whose checksum is wrong", error)) {
    return false;
  }
  header = VhdHeader{};
  header.TableOffset = Big64(bytes + 16);
  header.MaxTableEntries = Big32(bytes + 28);
  header.BlockBytes = Big32(bytes + 32);
  // Zero would be a division by zero in OpenAt, and the upper limit keeps offsets within a block
  // in 32 bits.
  if (header.BlockBytes < 512 || header.BlockBytes % 512 != 0 || header.BlockBytes > (1u << 30)) {
    error = "has a dynamic disk header with a block size of " + std::to_string(header.BlockBytes) +
            " bytes, not a multiple of 512 up to 1 GiB";
    return false;
  }
  std::memcpy(header.ParentId.data(), bytes + 40, 16);
  header.ParentTimestamp = Big32(bytes + 56);
  header.ParentName = Utf16ToUtf8(bytes + 64, 512, true);
  for (int i = 0; i < 8; ++i) {
    // Eight entries of 24 bytes, the last at 744; one whose code is zero is unused and skipped.
    const uint8_t* entry = bytes + 576 + 24 * i;
    if (Big32(entry) == 0) continue;
    VhdParentLocator locator;
    std::memcpy(locator.Code.data(), entry, 4);
    locator.Length = Big32(entry + 8);
    locator.Offset = Big64(entry + 16);
    header.Locators.push_back(locator);
  }
  return true;
}

// Count is in bytes. Conversion stops at the first zero unit or at the end, and an odd last byte
// is ignored.
std::string Utf16ToUtf8(const uint8_t* bytes, std::size_t count, bool big_endian) {
  std::string text;
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    uint32_t unit = big_endian ? Big16(bytes + i) : static_cast<uint32_t>(bytes[i] | bytes[i + 1] << 8);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < count) {
      const uint32_t low = big_endian ? Big16(bytes + i + 2) : static_cast<uint32_t>(bytes[i + 2] | bytes[i + 3] << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the second unit is then
        // skipped.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(text, unit);
  }
  return text;
}

std::string VhdLocatorPath(const VhdParentLocator& locator, const std::vector<uint8_t>& data,
                           const std::string& child_folder) {
  const std::string code(locator.Code.data(), 4);
  std::string path;
  if (code == "W2ru" || code == "W2ku") {
    path = Utf16ToUtf8(data.data(), data.size(), false);
  } else if (code == "MacX") {
    path = std::string(data.begin(), data.end());
    // The data may be padded with zeros, which must not become part of the path.
    path = path.substr(0, path.find('\0'));
    const std::string scheme = "file://";
    if (path.compare(0, scheme.size(), scheme) != 0) return "";
    path = path.substr(scheme.size());
    if (path.compare(0, 9, "localhost") == 0) path = path.substr(9);
    path = Unescaped(path);
  } else {
    return "";
  }
  if (path.empty()) return "";
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // A relative ".\base.vhd" has become "./base.vhd" by now and ends up as base.vhd in the child's
  // folder.
  if (code == "W2ru") {
    if (path.compare(0, 2, "./") == 0) path = path.substr(2);
    return child_folder + "/" + path;
  }
  // A Windows path with a drive letter names nothing on this host.
  return path[0] == '/' ? path : "";
}
