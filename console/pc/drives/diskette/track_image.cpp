/*
 * Gathers an archive's sectors and lays them out as one flat image, then serves reads from it. Add
 * collects sectors in any order; Finish has Lay derive the geometry from them, check it and copy
 * the data into place. A slot starts as zeros marked unreadable, and the mark goes when good data
 * arrives. TrackImageBytes refuses any read that touches a marked slot.
 */
#include "console/pc/drives/diskette/track_image.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr uint64_t MostBytes = 4 * 1024 * 1024;  // past any diskette's (2.88 MB)
constexpr uint32_t MostSectorsPerTrack = 64;

std::string Track(uint32_t cylinder, uint32_t head) {
  return "track " + std::to_string(cylinder) + " side " + std::to_string(head);
}

}  // namespace

bool TrackImageBuilder::Add(uint32_t cylinder, uint32_t head, uint32_t sector, uint32_t bytes,
                            std::vector<uint8_t> data, bool bad, std::string& error) {
  // The stated size counts even when the sector came without data, and so do repeated sectors.
  total_ += bytes;
  if (total_ > MostBytes) {
    error = std::string(format_) + "that holds more sectors than any diskette";
    return false;
  }
  sectors_.push_back(Sector{cylinder, head, sector, bytes, std::move(data), bad});
  return true;
}

bool TrackImageBuilder::Finish(TrackImage& image, std::string& error) {
  if (Lay(image, error)) return true;
  error = std::string(format_) + "that " + error;
  return false;
}

bool TrackImageBuilder::Lay(TrackImage& image, std::string& error) {
  image = TrackImage{};
  if (sectors_.empty()) {
    error = "holds no sectors";
    return false;
  }
  uint32_t lowest = UINT32_MAX, highest = 0;
  for (const Sector& s : sectors_) {
    if (s.Bytes != sectors_.front().Bytes) {
      error = "has sectors of " + std::to_string(s.Bytes) + " bytes on " + Track(s.Cylinder, s.Head) + " and of " +
              std::to_string(sectors_.front().Bytes) + " on " + Track(sectors_.front().Cylinder, sectors_.front().Head);
      return false;
    }
    if (s.Head > 1) {
      error = "has a track on a third side (" + Track(s.Cylinder, s.Head) + ")";
      return false;
    }
    lowest = std::min(lowest, s.Number);
    highest = std::max(highest, s.Number);
    image.Cylinders = std::max(image.Cylinders, s.Cylinder + 1);
    image.Heads = std::max(image.Heads, s.Head + 1);
  }
  image.SectorBytes = sectors_.front().Bytes;
  if (image.SectorBytes < 128 || image.SectorBytes > 8192 || (image.SectorBytes & (image.SectorBytes - 1)) != 0) {
    error = "has sectors of " + std::to_string(image.SectorBytes) + " bytes";
    return false;
  }
  // Numbering may start anywhere: 1 to 9 and 193 to 201 both give 9 sectors. A number missing
  // between them keeps an unreadable slot.
  image.SectorsPerTrack = highest - lowest + 1;
  if (image.SectorsPerTrack > MostSectorsPerTrack) {
    error = "numbers its sectors from " + std::to_string(lowest) + " to " + std::to_string(highest) +
            ", more than a track holds";
    return false;
  }
  const uint64_t count = uint64_t{image.Cylinders} * image.Heads * image.SectorsPerTrack;
  // Add's limit does not cover gaps: two 8192-byte sectors numbered 1 and 64 on cylinder 255 side
  // 1 would span 268,435,456 bytes. Hence this test before the memory is taken.
  if (count * image.SectorBytes > MostBytes) {
    error = "holds " + std::to_string(count * image.SectorBytes) + " bytes, more than any diskette";
    return false;
  }
  image.Bytes.assign(count * image.SectorBytes, 0);
  std::vector<bool> filled(count, false);
  image.Unreadable.assign(count, true);
  for (Sector& s : sectors_) {
    // Cylinder 3, side 1, number 5 on a two-sided diskette numbered 1 to 9 gives (3 * 2 + 1) * 9 +
    // 4 = 67. A bad copy gives way to a later good one, but not to another bad one.
    const uint64_t index = (uint64_t{s.Cylinder} * image.Heads + s.Head) * image.SectorsPerTrack + (s.Number - lowest);
    // A sector recorded twice keeps its first good copy.
    if (s.Data.size() != s.Bytes || (filled[index] && (!image.Unreadable[index] || s.Bad))) continue;
    std::memcpy(image.Bytes.data() + index * image.SectorBytes, s.Data.data(), s.Bytes);
    filled[index] = true;
    image.Unreadable[index] = s.Bad;
  }
  sectors_.clear();
  return true;
}

DosStatus TrackImageBytes::Read(uint64_t offset, void* bytes, std::size_t count) {
  // Comparing count with what remains avoids an overflow in offset + count.
  if (offset > image_.Bytes.size() || count > image_.Bytes.size() - offset) return DosDataError;
  // Must precede the loop, where offset + count - 1 would wrap at 0.
  if (count == 0) return DosOk;
  // All sectors touched are checked before anything is copied: 100 bytes at 1000 touch sectors 1
  // and 2 of 512 bytes.
  for (uint64_t sector = offset / image_.SectorBytes; sector <= (offset + count - 1) / image_.SectorBytes; ++sector) {
    if (image_.Unreadable[sector]) return DosDataError;
  }
  std::memcpy(bytes, image_.Bytes.data() + offset, count);
  return DosOk;
}

DosStatus TrackImageBytes::Write(uint64_t, const void*, std::size_t) { return DosWriteProtected; }
