// What the IMD and TD0 targets check of a decoded diskette: the layout's
// sizes agree, every sector reads with 0 or, exactly when the archive held
// no good data for it, 154; a refusal is one line naming the format.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/pc/drives/diskette/track_image.h"

namespace fuzz {

inline void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

inline void CheckDecoded(bool decoded, TrackImage image, const std::string& error, const std::string& format) {
  if (!decoded) {
    Require(error.rfind("is ", 0) == 0 && error.find(format) != std::string::npos,
            "a refusal that does not name the format");
    Require(error.find('\n') == std::string::npos, "a refusal of more than one line");
    return;
  }
  const uint64_t sectors = uint64_t{image.Cylinders} * image.Heads * image.SectorsPerTrack;
  Require(image.SectorBytes >= 128 && image.Heads >= 1 && image.Heads <= 2, "a geometry out of range");
  Require(image.Bytes.size() == sectors * image.SectorBytes, "bytes that are not the geometry's");
  Require(image.Unreadable.size() == sectors, "marks that are not one a sector");
  const std::vector<bool> unreadable = image.Unreadable;
  TrackImageBytes disk(std::move(image));
  const std::vector<uint8_t>& bytes = disk.Image().Bytes;
  std::vector<uint8_t> sector(disk.Image().SectorBytes);
  for (uint64_t i = 0; i < sectors; ++i) {
    const DosStatus code = disk.Read(i * sector.size(), sector.data(), sector.size());
    Require(code == (unreadable[i] ? DosDataError : DosOk), "a sector's read gives the wrong code");
    Require(
        unreadable[i] || std::equal(sector.begin(), sector.end(), bytes.begin() + static_cast<long>(i * sector.size())),
        "a sector reads other bytes");
  }
  Require(disk.Read(bytes.size(), sector.data(), 1) == DosDataError, "a read past the end");
}

}  // namespace fuzz
