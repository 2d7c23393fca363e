// Cross-checks with libtiff: strips that libtiff compresses decode with our
// decoder, and libtiff decodes the strips of our encoder.

#include <gtest/gtest.h>

#if TNSETUP_HAVE_LIBTIFF

#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "expand/lzw_encoder.h"
#include "lzw_test_support.h"

namespace {

using lzw_test::Bytes;
using lzw_test::DecodeResult;
using lzw_test::DecodeStream;

constexpr uint32_t ImageWidth = 1024;

struct DataCase {
  const char* Name;
  Bytes Data;  // a whole number of 1,024-byte rows
};

Bytes Random(size_t size) {
  std::mt19937 rng(5);
  Bytes data(size);
  for (uint8_t& b : data) b = uint8_t(rng());
  return data;
}

Bytes Text(size_t size) {
  static const char* const words[] = {"Tessalin ", "imports ", "typefaces ", "into ", "the ", "program ",
                                      "directory ", "and ", "outlines\n", "from ", "disk ", "two "};
  std::mt19937 rng(9);
  Bytes data;
  while (data.size() < size) {
    const char* word = words[rng() % 12];
    data.insert(data.end(), word, word + std::char_traits<char>::length(word));
  }
  data.resize(size);
  return data;
}

// Smooth gradients with a little noise, as scanned artwork has.
Bytes ImageLike(size_t size) {
  std::mt19937 rng(13);
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) {
    const size_t x = i % ImageWidth, y = i / ImageWidth;
    const double shade = 96 + 80 * std::sin(double(x) / 97.0) * std::cos(double(y) / 61.0);
    data[i] = uint8_t(int(shade) + int(rng() % 5));
  }
  return data;
}

std::vector<DataCase> DataCases() {
  return {
      {"random 1 KB", Random(1024)},
      {"random 1 MB", Random(1 << 20)},
      {"text 64 KB", Text(64 << 10)},
      {"text 1 MB", Text(1 << 20)},
      {"zeros 1 MB", Bytes(1 << 20, 0)},
      {"image-like 256 KB", ImageLike(256 << 10)},
      {"image-like 1 MB", ImageLike(1 << 20)},
  };
}

class TempFile {
 public:
  explicit TempFile(const std::string& stem)
      : path_((std::filesystem::temp_directory_path() /
               (stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter_++) + ".tif"))
                  .string()) {}
  ~TempFile() { std::filesystem::remove(path_); }
  const char* c_str() const { return path_.c_str(); }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// An 8-bit grey image of one LZW strip, no predictor.
void SetStripFields(TIFF* tiff, size_t size) {
  const uint32_t rows = uint32_t(size / ImageWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, ImageWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows);
}

Bytes LibtiffCompressedStrip(const Bytes& data) {
  TempFile file("lzw-libtiff");
  TIFF* out = TIFFOpen(file.c_str(), "w");
  if (out == nullptr) return {};
  SetStripFields(out, data.size());
  const bool written = TIFFWriteEncodedStrip(out, 0, const_cast<uint8_t*>(data.data()), tmsize_t(data.size())) >= 0;
  TIFFClose(out);
  if (!written) return {};
  TIFF* in = TIFFOpen(file.c_str(), "r");
  if (in == nullptr) return {};
  Bytes raw(size_t(TIFFRawStripSize(in, 0)));
  const tmsize_t got = TIFFReadRawStrip(in, 0, raw.data(), tmsize_t(raw.size()));
  TIFFClose(in);
  if (got < 0) return {};
  raw.resize(size_t(got));
  return raw;
}

Bytes LibtiffDecodedStrip(const Bytes& stream, size_t size) {
  TempFile file("lzw-ours");
  TIFF* out = TIFFOpen(file.c_str(), "w");
  if (out == nullptr) return {};
  SetStripFields(out, size);
  const bool written = TIFFWriteRawStrip(out, 0, const_cast<uint8_t*>(stream.data()), tmsize_t(stream.size())) >= 0;
  TIFFClose(out);
  if (!written) return {};
  TIFF* in = TIFFOpen(file.c_str(), "r");
  if (in == nullptr) return {};
  Bytes data(size);
  const tmsize_t got = TIFFReadEncodedStrip(in, 0, data.data(), tmsize_t(size));
  TIFFClose(in);
  if (got != tmsize_t(size)) return {};
  return data;
}

TEST(LzwLibtiff, LibtiffStripsDecodeWithOurDecoder) {
  for (const DataCase& c : DataCases()) {
    SCOPED_TRACE(c.Name);
    const Bytes strip = LibtiffCompressedStrip(c.Data);
    ASSERT_FALSE(strip.empty());
    const DecodeResult result = DecodeStream(strip, c.Data.size());
    ASSERT_TRUE(result.Ok);
    EXPECT_TRUE(result.Output == c.Data);
    EXPECT_TRUE(result.BlocksIntact);
  }
}

TEST(LzwLibtiff, OurStripsDecodeWithLibtiff) {
  for (const DataCase& c : DataCases()) {
    SCOPED_TRACE(c.Name);
    const Bytes stream = LzwEncode(c.Data.data(), c.Data.size());
    const Bytes decoded = LibtiffDecodedStrip(stream, c.Data.size());
    ASSERT_EQ(decoded.size(), c.Data.size());
    EXPECT_TRUE(decoded == c.Data);
  }
}

TEST(LzwLibtiff, OurEncoderMatchesLibtiffByteForByte) {
  // Same clear points and widths as libtiff: the streams are identical.
  for (const DataCase& c : DataCases()) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(LzwEncode(c.Data.data(), c.Data.size()) == LibtiffCompressedStrip(c.Data));
  }
}

}  // namespace

#else

TEST(LzwLibtiff, NeedsLibtiff) { GTEST_SKIP() << "built without libtiff"; }

#endif
