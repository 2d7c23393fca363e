#include "console/pc/drives/disk/disk_layout.h"

#include <cstring>

#include "console/leaf/little_endian.h"

namespace {

constexpr uint64_t Sector = 512;

uint32_t Big32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1] << 16 | p[2] << 8 | p[3]);
}
uint64_t Big64(const uint8_t* p) { return uint64_t{Big32(p)} << 32 | Big32(p + 4); }

bool Starts(const uint8_t* bytes, const char* magic) { return std::memcmp(bytes, magic, std::strlen(magic)) == 0; }

std::string Convert(const std::string& path) {
  return "convert it to a raw image with qemu-img convert -O raw " + path + " " + path + ".img";
}

// A container format known by its first bytes; empty when none.
std::string Container(const uint8_t* head) {
  if (Starts(head, "QFI\xFB")) return "a qcow2 image";
  if (Starts(head, "KDMV") || Starts(head, "COWD") || Starts(head, "# Disk DescriptorFile")) return "a VMDK image";
  if (Little32(head + 64) == 0xBEDA107F) return "a VirtualBox VDI image";
  if (Starts(head, "vhdxfile")) return "a VHDX image";
  return "";
}

const char* VhdKind(uint32_t type) {
  switch (type) {
    case 3: return "a dynamic VHD";
    case 4: return "a differencing VHD";
    default: return "a VHD of an unknown disk type";
  }
}

// A VHD footer's checksum: the ones' complement of the sum of its bytes,
// the checksum's own four counted as zeros.
bool VhdChecksumRight(const uint8_t* footer) {
  uint32_t sum = 0;
  for (int i = 0; i < 512; ++i) {
    if (i < 64 || i >= 68) sum += footer[i];
  }
  return ~sum == Big32(footer + 64);
}

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The first sector is a FAT boot sector: a jump, and parameters that make
// sense.
bool LooksLikeBootSector(const uint8_t* s) {
  const uint32_t bytes_per_sector = static_cast<uint32_t>(s[11] | s[12] << 8);
  const uint32_t reserved = static_cast<uint32_t>(s[14] | s[15] << 8);
  return (s[0] == 0xEB || s[0] == 0xE9) && IsPowerOfTwo(bytes_per_sector) && bytes_per_sector >= 512 &&
         bytes_per_sector <= 4096 && IsPowerOfTwo(s[13]) && reserved > 0 && s[16] > 0 &&
         (s[21] == 0xF0 || s[21] >= 0xF8);
}

bool IsFatPartition(uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C || type == 0x0E;
}
bool IsExtendedPartition(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

}  // namespace

bool FindDiskVolume(const ReadImageBytes& read, uint64_t size, const std::string& path, DiskVolume& volume,
                    std::string& error) {
  volume = DiskVolume{};
  volume.Size = size;
  if (size < Sector) return true;  // the volume says it is too short
  uint8_t head[Sector];
  uint8_t tail[Sector];
  if (!read(0, head, Sector) || !read(size - Sector, tail, Sector)) {
    error = "cannot be read";
    return false;
  }
  if (const std::string kind = Container(head); !kind.empty()) {
    error = "is " + kind + ": " + Convert(path);
    return false;
  }
  // A dynamic or differencing VHD has a copy of its footer at the start.
  if (Starts(head, "conectix")) {
    error = std::string("is ") + VhdKind(Big32(head + 60)) + ": " + Convert(path);
    return false;
  }
  if (Starts(tail, "conectix")) {
    if (!VhdChecksumRight(tail)) {
      error = "has a VHD footer whose checksum is wrong";
      return false;
    }
    const uint32_t type = Big32(tail + 60);
    if (type != 2) {
      error = std::string("is ") + VhdKind(type) + ": " + Convert(path);
      return false;
    }
    if (Big64(tail + 48) > size - Sector) {
      error = "is a fixed VHD cut short: its footer says " + std::to_string(Big64(tail + 48)) + " bytes of data";
      return false;
    }
    volume.Size = size - Sector;  // the raw disk, before the footer
  }
  const uint64_t disk = volume.Size;
  if (LooksLikeBootSector(head) || head[510] != 0x55 || head[511] != 0xAA) return true;

  // An MBR: four primary entries of 16 bytes at 446.
  bool any = false, extended = false;
  for (int entry = 0; entry < 4; ++entry) {
    const uint8_t* e = head + 446 + 16 * entry;
    if (e[4] == 0xEE) {
      error =
          "has a GUID partition table (GPT); tnsetup needs an MBR partition table (sfdisk --label dos) "
          "with a primary FAT partition, or a FAT volume without partitions";
      return false;
    }
    if (e[4] != 0) any = true;
    if (IsExtendedPartition(e[4])) extended = true;
  }
  if (!any) return true;  // no table after all: the volume says what is wrong
  for (int entry = 0; entry < 4; ++entry) {
    const uint8_t* e = head + 446 + 16 * entry;
    const uint64_t first = Little32(e + 8), count = Little32(e + 12);
    if (!IsFatPartition(e[4]) || count == 0) continue;
    if (first == 0 || (first + count) * Sector > disk) {
      error = "has partition " + std::to_string(entry + 1) + " reaching past the end of the disk";
      return false;
    }
    volume.Offset = first * Sector;
    volume.Size = count * Sector;
    volume.Where = "partition " + std::to_string(entry + 1);
    return true;
  }
  error = extended ? "has only an extended partition; tnsetup uses the first primary FAT partition (types 01, 04, "
                     "06, 0B, 0C or 0E)"
                   : "has an MBR partition table without a FAT partition (types 01, 04, 06, 0B, 0C or 0E)";
  return false;
}
