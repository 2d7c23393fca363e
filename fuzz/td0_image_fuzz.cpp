// The Teledisk decoder on arbitrary files, and its advanced compression's
// expansion on arbitrary streams.
//
// Input: the file. Checked: as for ImageDisk (a decoded diskette holds its
// geometry's bytes, each sector reads with 0 or, when marked, 154; a
// refusal is one line naming the format); and the input's bytes after the
// header, expanded with two limits, give at most each limit, the shorter
// the longer's first bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/pc/drives/diskette/td0_image.h"
#include "diskette_archive_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  TrackImage image;
  std::string error;
  const bool decoded = DecodeTd0(data, size, image, error);
  fuzz::CheckDecoded(decoded, std::move(image), error, "Teledisk (TD0)");
  if (size > 12) {
    std::vector<uint8_t> longer, shorter;
    const bool all = Td0Expand(data + 12, size - 12, size, longer);
    const bool within = Td0Expand(data + 12, size - 12, size / 2, shorter);
    fuzz::Require(longer.size() <= size && shorter.size() <= size / 2, "an expansion past its limit");
    fuzz::Require(!all || within == (longer.size() <= size / 2), "the limit said wrongly");
    fuzz::Require(std::equal(shorter.begin(), shorter.end(), longer.begin()), "a limit that changes the bytes");
  }
  return 0;
}
