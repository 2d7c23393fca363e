// A FAT12 or FAT16 diskette image (a raw sector dump, .img or .ima) read as
// a drive: the layout from the boot sector's parameters, or for the old
// single- and double-sided 160 to 360 KB formats without them from the
// media byte and the image size; directories, and files by their cluster
// chains. Nothing is ever written: a host image is opened read-only.
//
// The image is not trusted. Every chain, directory and size is checked
// before it is used: damage gives DosDataError (154) for the operation that
// meets it, and no read goes outside the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/leaf/dos_status.h"

// Where the image's bytes are read from: a host file opened read-only, or
// bytes in memory that the caller keeps alive while the image is open.
struct FatSource {
  int Descriptor = -1;
  const uint8_t* Memory = nullptr;
  uint64_t Size = 0;
};

// The layout in bytes and clusters, from the boot sector or the media byte.
struct FatGeometry {
  uint32_t BytesPerSector = 0;
  uint32_t SectorsPerCluster = 0;
  uint32_t ReservedSectors = 0;
  uint32_t FatCount = 0;
  uint32_t RootEntries = 0;
  uint32_t TotalSectors = 0;
  uint32_t SectorsPerFat = 0;
  uint8_t Media = 0;
  bool FromBootSector = false;  // false: an old format known by media byte and size
  // Derived.
  uint32_t FatBits = 0;       // 12 or 16, by the number of clusters
  uint32_t ClusterCount = 0;  // clusters 2 to ClusterCount + 1 exist
  uint32_t ClusterBytes = 0;
  uint64_t RootOffset = 0;  // byte offsets in the image
  uint64_t DataOffset = 0;  // where cluster 2 starts
};

// An open image: its bytes and the first copy of its FAT. Closes the host
// file when it goes out of scope; moved, never copied.
struct FatImage {
  FatSource Source;
  FatGeometry Geometry;
  std::vector<uint8_t> Fat;

  FatImage() = default;
  FatImage(FatImage&& other) noexcept;
  FatImage& operator=(FatImage&& other) noexcept;
  FatImage(const FatImage&) = delete;
  FatImage& operator=(const FatImage&) = delete;
  ~FatImage();
};

// Opens the host file at path read-only as an image. False with an error
// that follows the file's name in a one-line message ("is not a FAT12 or
// FAT16 diskette image: ...", "cannot be opened: ...") when the file cannot
// be read or is not a recognisable FAT12 or FAT16 image.
bool OpenFatImage(const std::string& path, FatImage& image, std::string& error);
// The same on size bytes in memory, which must outlive the image.
bool OpenFatImageInMemory(const uint8_t* bytes, std::size_t size, FatImage& image, std::string& error);

// Directory entry attributes.
constexpr uint8_t FatReadOnly = 0x01;
constexpr uint8_t FatHidden = 0x02;
constexpr uint8_t FatSystem = 0x04;
constexpr uint8_t FatVolumeLabel = 0x08;
constexpr uint8_t FatDirectory = 0x10;
constexpr uint8_t FatArchive = 0x20;

// A file or folder: its 8.3 name as DOS shows it ("README.TXT", "SUB").
struct FatEntry {
  std::string Name;
  uint8_t Attributes = 0;
  uint32_t Size = 0;
  uint16_t FirstCluster = 0;  // 0 for an empty file and for the root
  bool IsDirectory() const { return (Attributes & FatDirectory) != 0; }
};

// Paths are components from the root, each an 8.3 name as MakeDosName
// gives it (ResolveDosPath's Components); names are matched without regard
// to case. "." and ".." are resolved in the path, as on a folder drive, so
// the entries of that name in subfolders are neither matched nor listed,
// and neither are long-name pieces, deleted entries and the volume label.

// The entry at path; no components is the root (a folder with cluster 0).
// 2 when the last component is missing, 3 when a folder on the way is
// missing or is a file, 154 for damage on the way.
DosStatus FindFatEntry(const FatImage& image, const std::vector<std::string>& path, FatEntry& entry);

// The entries of the folder at path, in directory order. 3 when path is not
// a folder, 154 for a damaged folder or one on the way.
DosStatus ListFatDirectory(const FatImage& image, const std::vector<std::string>& path, std::vector<FatEntry>& entries);

// An open file: its size and its clusters in order.
struct FatFile {
  uint32_t Size = 0;
  std::vector<uint16_t> Clusters;
};

// Opens the file at path: as FindFatEntry, and 5 for a folder, 154 when the
// cluster chain is damaged (leaves the data area, reaches a free, reserved
// or bad cluster, loops, ends early or runs on) or does not fit the size.
DosStatus OpenFatFile(const FatImage& image, const std::vector<std::string>& path, FatFile& file);

// Reads up to count bytes at offset into buffer and sets done to the number
// read, fewer only at the end of the file. 154 when the file's clusters lie
// beyond the end of the image, 161 when the host read fails.
DosStatus ReadFatFile(const FatImage& image, const FatFile& file, uint32_t offset, void* buffer, uint32_t count,
                      uint32_t& done);
