// TIFF files of one LZW strip, written and read by libtiff in memory: the
// strips of a trusted encoder for our decoder, and a trusted decoder for
// the strips of ours.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_data {

using Bytes = std::vector<uint8_t>;

// An 8-bit image whose rows are Width pixels of SamplesPerPixel bytes (1:
// grey, 3: RGB), optionally with horizontal differencing before LZW. The
// data's size must be a whole number of rows (no data at all is written as
// an empty strip).
struct StripLayout {
  uint32_t Width = 0;
  uint16_t SamplesPerPixel = 1;
  bool Differencing = false;
};

// One row holding all of the data (at least one pixel), grey, no
// differencing.
inline StripLayout OneRow(size_t size) { return StripLayout{uint32_t(size > 0 ? size : 1), 1, false}; }

// A TIFF file held in memory, open in libtiff for reading or writing. The
// handle is closed with the object; libtiff reads it as a mapped file.
class MemoryTiff {
 public:
  MemoryTiff(Bytes file, const char* mode);
  ~MemoryTiff();
  MemoryTiff(const MemoryTiff&) = delete;
  MemoryTiff& operator=(const MemoryTiff&) = delete;

  TIFF* Handle() const { return tiff_; }
  // Closes the handle (writing the directory when open for writing) and
  // gives the file's bytes.
  Bytes Close();

  Bytes File;
  size_t Position = 0;

 private:
  TIFF* tiff_ = nullptr;
};

// The whole file, and the strip's compressed bytes, that libtiff writes
// for data; both empty when libtiff refuses.
struct LibtiffStrip {
  Bytes File;
  Bytes Code;
};
LibtiffStrip WriteLibtiffStrip(const Bytes& data, const StripLayout& layout);

// The bytes that libtiff decodes from code, a strip of `size` bytes of
// data (after libtiff undoes the differencing, if any); empty when it
// fails.
Bytes LibtiffDecodeStrip(const Bytes& code, size_t size, const StripLayout& layout);

}  // namespace test_data
