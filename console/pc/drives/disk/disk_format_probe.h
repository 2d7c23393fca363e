// What format a disk image file is, from its first and last bytes: a raw
// disk, a VHD of each kind (read natively), a format of QEMU's block layer
// (qcow2, VDI, VMDK, VHDX and the rest, read through qemu-nbd), or one the
// program does not take, named as what it is with the conversions that
// make it one it takes and make it again what the emulator wants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class DiskFormatKind { Raw, FixedVhd, DynamicVhd, DifferencingVhd, Qemu };

struct DiskFormatProbe {
  DiskFormatKind Kind = DiskFormatKind::Raw;
  std::string QemuDriver;  // QEMU's name of the format, for Qemu
  std::string Name;        // "a qcow2 image", for messages
  uint64_t DataSize = 0;   // Raw: the file's size; FixedVhd: the disk's bytes before the footer
};

// The bytes looked at: the first HeadBytes of the file (fewer when it is
// shorter) and its last 512 (none when it is shorter).
constexpr std::size_t ProbeHeadBytes = 4096;

// False with a one-line error that follows the path ("is an HDI image
// ..."); true with what the file is otherwise.
bool ProbeDiskFormat(const uint8_t* head, std::size_t head_size, const uint8_t* tail, uint64_t size,
                     const std::string& path, DiskFormatProbe& probe, std::string& error);

// path with its extension replaced by extension (".img"); with "-raw"
// before it when that would be path itself.
std::string ConvertedName(const std::string& path, const std::string& extension);
// The clause of a message that gives qemu-img's conversion of path, of
// QEMU's format driver, to a raw image and back again.
std::string QemuConversion(const std::string& path, const std::string& driver);
