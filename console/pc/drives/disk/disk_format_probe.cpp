/*
 * Tells a disk image's format from its first and last bytes and its size, without opening the
 * file. ProbeDiskFormat tries the formats in turn: LUKS, which is refused; those known by a magic,
 * left to QEMU; HDI, refused with the commands that convert it; then VHD by its footer. What
 * matches none of them is taken as a raw disk. The two name helpers build the file names and
 * commands that the messages suggest.
 */
#include "console/pc/drives/disk/disk_format_probe.h"

#include <cstring>

#include "console/leaf/little_endian.h"
#include "console/pc/drives/disk/vhd_format.h"

namespace {

bool Starts(const uint8_t* bytes, std::size_t size, const char* magic, std::size_t length) {
  return size >= length && std::memcmp(bytes, magic, length) == 0;
}
bool Starts(const uint8_t* bytes, std::size_t size, const char* magic) {
  return Starts(bytes, size, magic, std::strlen(magic));
}

struct QemuFormat {
  const char* Driver;
  const char* Name;
};

// The formats of QEMU's block layer known by their first bytes.
bool FindQemuFormat(const uint8_t* head, std::size_t size, const uint8_t* tail, QemuFormat& format) {
  if (Starts(head, size, "QFI\xFB") && size >= 8) {
    // The version is stored big-endian at byte 4, so version 1 read as little-endian is
    // 0x01000000. Any other version is handed over as qcow2.
    format = Little32(head + 4) == 0x01000000 ? QemuFormat{"qcow", "a QEMU qcow (version 1) image"}
                                              : QemuFormat{"qcow2", "a qcow2 image"};
  } else if (Starts(head, size, "QED", 4)) {
    // The explicit length of 4 takes in the literal's closing NUL, which strlen would leave out:
    // the magic is "QED" and a zero byte.
    format = {"qed", "a QED image"};
  } else if (size >= 68 && Little32(head + 64) == 0xBEDA107F) {
    format = {"vdi", "a VirtualBox VDI image"};
  } else if (Starts(head, size, "KDMV") || Starts(head, size, "COWD") || Starts(head, size, "# Disk DescriptorFile")) {
    format = {"vmdk", "a VMDK image"};
  } else if (Starts(head, size, "vhdxfile")) {
    format = {"vhdx", "a VHDX image"};
  } else if (Starts(head, size, "WithoutFreeSpace") || Starts(head, size, "WithouFreSpacExt")) {
    format = {"parallels", "a Parallels image"};
  } else if (Starts(head, size, "Bochs Virtual HD Image")) {
    format = {"bochs", "a Bochs image"};
  } else if (Starts(head, size, "#!/bin/sh\n#V2.0 Format\n")) {
    format = {"cloop", "a compressed loop (cloop) image"};
  } else if (tail != nullptr && std::memcmp(tail, "koly", 4) == 0) {
    // This magic is in the last 512 bytes, not the head; a shorter file has no tail and cannot
    // match.
    format = {"dmg", "an Apple disk image (DMG)"};
  } else {
    return false;
  }
  return true;
}

// Anex86's PC-98 hard-disk image: a header of 32-bit fields (reserved,
// type, header size, data size, bytes per sector, sectors, heads,
// cylinders) whose numbers agree with the file's size.
bool IsHdi(const uint8_t* head, std::size_t size, uint64_t file_size, uint32_t& header_bytes) {
  if (size < 32 || Little32(head) != 0) return false;
  header_bytes = Little32(head + 8);
  const uint64_t data = Little32(head + 12), sector = Little32(head + 16);
  const uint64_t geometry = sector * Little32(head + 20) * Little32(head + 24) * Little32(head + 28);
  // No magic exists to test, so all the numbers must agree. For example, 256-byte sectors, 33 per
  // track, 8 heads and 615 cylinders give 41564160 bytes of data; with a 4096-byte header the file
  // must be exactly 41568256 bytes long.
  return header_bytes >= 32 && header_bytes % 512 == 0 && (sector == 256 || sector == 512 || sector == 1024) &&
         data != 0 && data == geometry && header_bytes + data == file_size;
}

const char* VhdKind(uint32_t type) {
  switch (type) {
    case VhdFixed: return "a fixed VHD";
    case VhdDynamic: return "a dynamic VHD";
    default: return "a differencing VHD";
  }
}

}  // namespace

std::string ConvertedName(const std::string& path, const std::string& extension) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // In a path with a slash, a dot counts only after the first character of the last component:
  // "/a.b/disk" and "/a/.disk" keep their whole path as the stem.
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? path.substr(0, dot) : path;
  // "/a/disk.vhd" with ".img" gives "/a/disk.img", but "/a/disk.img" gives "/a/disk-raw.img", so
  // that a conversion does not write over its own source.
  return stem + extension == path ? stem + "-raw" + extension : stem + extension;
}

std::string QemuConversion(const std::string& path, const std::string& driver) {
  const std::string raw = ConvertedName(path, ".img");
  return "convert it to a raw image with qemu-img convert -O raw " + path + " " + raw +
         ", and back for the emulator with qemu-img convert -O " + driver + " " + raw + " " + path;
}

bool ProbeDiskFormat(const uint8_t* head, std::size_t head_size, const uint8_t* tail, uint64_t size,
                     const std::string& path, DiskFormatProbe& probe, std::string& error) {
  probe = DiskFormatProbe{};
  // Set first, so that the early return for a raw disk already has the whole file as its data.
  probe.DataSize = size;
  if (Starts(head, head_size, "LUKS\xBA\xBE")) {
    error =
        "is a LUKS-encrypted image, which needs its passphrase: decrypt it with qemu-img convert --object "
        "secret,id=key,file=PASSFILE --image-opts driver=luks,key-secret=key,file.filename=" +
        path + " -O raw " + ConvertedName(path, ".img");
    return false;
  }
  QemuFormat qemu{};
  if (FindQemuFormat(head, head_size, size >= 512 ? tail : nullptr, qemu)) {
    probe.Kind = DiskFormatKind::Qemu;
    probe.QemuDriver = qemu.Driver;
    probe.Name = qemu.Name;
    return true;
  }
  uint32_t header_bytes = 0;
  if (IsHdi(head, head_size, size, header_bytes)) {
    const std::string raw = ConvertedName(path, ".img"), block = std::to_string(header_bytes);
    // With the header's size as dd's block size, skip=1 passes over exactly the header, and seek=1
    // on the way back leaves it in place.
    error = "is an HDI image (Anex86's PC-98 hard disk) with a header of " + block +
            " bytes: take its raw disk with dd if=" + path + " of=" + raw + " bs=" + block +
            " skip=1, and put it back for the emulator with dd if=" + raw + " of=" + path + " bs=" + block +
            " seek=1 conv=notrunc";
    return false;
  }
  // A dynamic or differencing VHD has a copy of its footer at the start;
  // every VHD has the footer at its end.
  const bool at_start = head_size >= VhdFooterBytes && HasVhdCookie(head);
  // Without the cookie at either end the file is raw, the default Kind, and that is a success.
  if (!at_start && (size < VhdFooterBytes || !HasVhdCookie(tail))) return true;
  VhdFooter footer;
  // The copy at the start is preferred when there is one; the footer at the end serves the rest.
  if (!ParseVhdFooter(at_start ? head : tail, footer, error)) return false;
  probe.Name = VhdKind(footer.DiskType);
  switch (footer.DiskType) {
    case VhdFixed:
      // Either way of finding the footer means the file is at least a footer long, so the
      // subtraction cannot wrap. A file with more room than the disk needs is accepted.
      if (footer.DiskSize() > size - VhdFooterBytes) {
        error = "is a fixed VHD cut short: its footer says " + std::to_string(footer.DiskSize()) + " bytes of data";
        return false;
      }
      probe.Kind = DiskFormatKind::FixedVhd;
      // The footer's size, not the file's, bounds the disk, which keeps the footer out of its
      // bytes.
      probe.DataSize = footer.DiskSize();
      return true;
    case VhdDynamic: probe.Kind = DiskFormatKind::DynamicVhd; return true;
    case VhdDifferencing: probe.Kind = DiskFormatKind::DifferencingVhd; return true;
    default:
      error = "is a VHD of disk type " + std::to_string(footer.DiskType) +
              ", which is none of fixed (2), dynamic (3) and differencing (4)";
      return false;
  }
}
