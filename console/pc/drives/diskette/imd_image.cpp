/*
 * Turns the bytes of an ImageDisk file into a diskette's sectors. DecodeImd moves one cursor past
 * the text comment and then from track record to track record, handing each sector to a
 * TrackImageBuilder, whose Finish lays them all out in DOS order. Each stretch of the file is
 * measured against the bytes left before it is read. The first damage found ends the decoding with
 * an error that starts with the format's name.
 */
#include "console/pc/drives/diskette/imd_image.h"

#include <cstring>
#include <vector>

namespace {

const char* const Format = "is an ImageDisk (IMD) image ";

std::string Track(uint32_t cylinder, uint32_t head) {
  return "track " + std::to_string(cylinder) + " side " + std::to_string(head);
}

}  // namespace

bool LooksLikeImd(const uint8_t* bytes, std::size_t size) { return size >= 4 && std::memcmp(bytes, "IMD ", 4) == 0; }

bool DecodeImd(const uint8_t* bytes, std::size_t size, TrackImage& image, std::string& error) {
  if (!LooksLikeImd(bytes, size)) {
    error = "is no ImageDisk (IMD) image";
    return false;
  }
  const auto* end_of_comment = static_cast<const uint8_t*>(std::memchr(bytes, 0x1A, size));
  if (end_of_comment == nullptr) {
    error = std::string(Format) + "cut short in its comment, which has no end mark (1A)";
    return false;
  }
  std::size_t at = static_cast<std::size_t>(end_of_comment - bytes) + 1;
  TrackImageBuilder builder(Format);
  // Tracks run to the end of the file without an end mark, so a file that stops right after a
  // track is complete. One without any track is refused by Finish.
  while (at < size) {
    if (size - at < 5) {
      error = std::string(Format) + "cut short in a track's header";
      return false;
    }
    const uint8_t mode = bytes[at], cylinder = bytes[at + 1], head_byte = bytes[at + 2], count = bytes[at + 3],
                  size_code = bytes[at + 4];
    // The low 6 bits are the side; bits 7 and 6 announce a cylinder map and a head map. Both maps
    // are stepped over, as sectors are placed by the track they were read on.
    const uint32_t head = head_byte & 0x3F;
    const std::string where = Track(cylinder, head);
    at += 5;
    if (mode > 5 || head > 1) {
      error = std::string(Format) + "with a damaged track header (mode " + std::to_string(mode) + ", head " +
              std::to_string(head) + ")";
      return false;
    }
    if (size_code > 6 && size_code != 0xFF) {
      error = std::string(Format) + "whose " + where + " has sectors of size code " + std::to_string(size_code);
      return false;
    }
    // The numbering map, the cylinder and head maps when flagged, the
    // table of sizes when the size code says so.
    const std::size_t maps =
        count * (1u + ((head_byte & 0x80) != 0) + ((head_byte & 0x40) != 0) + (size_code == 0xFF ? 2u : 0u));
    if (size - at < maps) {
      error = std::string(Format) + "cut short in the sector map of " + where;
      return false;
    }
    const uint8_t* numbers = bytes + at;
    // The table of sizes follows the other maps: with 9 sectors and both flags set it starts 27
    // bytes in and takes 18 more.
    const uint8_t* sizes = bytes + at + count * (1u + ((head_byte & 0x80) != 0) + ((head_byte & 0x40) != 0));
    at += maps;
    for (uint32_t i = 0; i < count; ++i) {
      // A table entry has its low byte first, so 00 02 is 512; size code 2 gives 512 as well.
      const uint32_t length =
          size_code == 0xFF ? static_cast<uint32_t>(sizes[2 * i] | sizes[2 * i + 1] << 8) : 128u << size_code;
      if (length == 0 || length > 8192) {
        error = std::string(Format) + "whose " + where + " has a sector of " + std::to_string(length) + " bytes";
        return false;
      }
      if (at >= size) {
        error = std::string(Format) + "cut short in " + where;
        return false;
      }
      const uint8_t type = bytes[at++];
      if (type > 8) {
        error = std::string(Format) + "whose " + where + " has a sector record of type " + std::to_string(type);
        return false;
      }
      std::vector<uint8_t> data;
      // Type 0 has nothing after it. Its data stays empty, so the sector counts in the layout but
      // remains unreadable.
      if (type != 0) {
        // Even types store one byte that fills the whole sector.
        const bool compressed = type % 2 == 0;
        const std::size_t stored = compressed ? 1 : length;
        if (size - at < stored) {
          error = std::string(Format) + "cut short in " + where;
          return false;
        }
        if (compressed) {
          data.assign(length, bytes[at]);
        } else {
          data.assign(bytes + at, bytes + at + length);
        }
        at += stored;
      }
      // Types 5 to 8 were read with a data error.
      if (!builder.Add(cylinder, head, numbers[i], length, std::move(data), type >= 5, error)) return false;
    }
  }
  return builder.Finish(image, error);
}
