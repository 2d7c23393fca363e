// The ImageDisk decoder on arbitrary files.
//
// Input: the file. Checked: a decoded diskette holds exactly its
// geometry's bytes and a mark a sector, every sector reads with 0 or, when
// marked, 154, a read past the end gives 154; a refusal is one line that
// names the format.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/pc/drives/diskette/imd_image.h"
#include "diskette_archive_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  TrackImage image;
  std::string error;
  const bool decoded = DecodeImd(data, size, image, error);
  fuzz::CheckDecoded(decoded, std::move(image), error, "ImageDisk (IMD)");
  return 0;
}
