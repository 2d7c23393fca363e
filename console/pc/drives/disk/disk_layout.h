// Where the FAT volume of a disk image lies: the whole image (a FAT12,
// FAT16 or FAT32 volume with no partition table, as a diskette or a
// "superfloppy"), the first primary FAT partition of an MBR partition
// table, or either of those as the data of a fixed VHD (the raw disk and a
// 512-byte footer, whose cookie and checksum are checked).
//
// Anything else is refused with an error that names what the image is and
// how to make it one of those: a dynamic or differencing VHD, VHDX, qcow2,
// VMDK and VDI images (qemu-img convert -O raw), a GUID partition table, an
// MBR with only an extended partition or without a FAT partition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct DiskVolume {
  uint64_t Offset = 0;  // of the volume's first byte in the image file
  uint64_t Size = 0;    // the volume's bytes, all inside the file
  std::string Where;    // for messages: "partition 1", or empty for the whole image
};

// Reads count bytes at offset of the image; false when it cannot.
using ReadImageBytes = std::function<bool(uint64_t offset, void* bytes, std::size_t count)>;

// Finds the volume in an image of size bytes at path (named only in the
// error). False with an error that follows the path in a one-line
// message ("is a qcow2 image: ..."). An image whose first sector is
// neither a partition table nor a FAT boot sector is taken whole: opening
// its volume then says what is wrong with it.
bool FindDiskVolume(const ReadImageBytes& read, uint64_t size, const std::string& path, DiskVolume& volume,
                    std::string& error);
