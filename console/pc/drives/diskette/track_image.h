// A diskette's sectors in memory, as an archive of its tracks (ImageDisk,
// Teledisk) recorded them: laid out in DOS's order (cylinder, head, sector)
// as a raw image would hold them, with the sectors the archive holds no
// good data for marked, so that reading one is a data error as on the
// diskette itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/pc/fat/volume_bytes.h"

struct TrackImage {
  uint32_t SectorBytes = 0, Cylinders = 0, Heads = 0, SectorsPerTrack = 0;
  std::vector<uint8_t> Bytes;
  std::vector<bool> Unreadable;  // by sector in DOS's order
};

// The sectors of an archive gathered in any order, then laid out.
// Its errors start with the words that name the archive's format ("is an
// ImageDisk (IMD) image "), then "that " and the reason.
class TrackImageBuilder {
 public:
  explicit TrackImageBuilder(const char* format) : format_(format) {}
  // One sector as the archive gives it: the track it was read on, its
  // number on the track, its bytes (none when the archive holds no data
  // for it) and whether they were read with an error. False with an error
  // once the sectors hold more bytes than any diskette.
  bool Add(uint32_t cylinder, uint32_t head, uint32_t sector, uint32_t bytes, std::vector<uint8_t> data, bool bad,
           std::string& error);
  // False with an error ("... that has sectors of 256 bytes on ...") when
  // they are not one diskette's: sizes that differ, more than two sides,
  // more than a diskette's bytes.
  bool Finish(TrackImage& image, std::string& error);

 private:
  bool Lay(TrackImage& image, std::string& error);
  const char* format_;
  struct Sector {
    uint32_t Cylinder, Head, Number, Bytes;
    std::vector<uint8_t> Data;
    bool Bad;
  };
  std::vector<Sector> sectors_;
  uint64_t total_ = 0;
};

// The image's bytes for a FAT reader: read-only, 154 for a sector the
// archive holds no good data for.
class TrackImageBytes final : public VolumeBytes {
 public:
  explicit TrackImageBytes(TrackImage image) : image_(std::move(image)) {}
  uint64_t Size() const override { return image_.Bytes.size(); }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override;
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) override;
  DosStatus Flush() override { return DosOk; }
  const TrackImage& Image() const { return image_; }

 private:
  TrackImage image_;
};
