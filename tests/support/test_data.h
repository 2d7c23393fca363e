// Generated data for the tests, the fuzz targets and the benchmarks: bytes
// of the kinds that an installation carries (text, executables, images),
// the extremes (random bytes, long zero runs) and the shapes that have
// broken LZW decoders (runs that end in another byte, repeated rows, flat
// images). Deterministic, so runs compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_data {

using Bytes = std::vector<uint8_t>;

enum class Kind { Random, Text, Binary, Photo, Zeros, Runs };

const char* KindName(Kind kind);
Bytes Generate(Kind kind, size_t size);

// Bytes that do not pack well, and text that packs well (as strings, for
// the archive fixtures).
std::string Noise(size_t size, uint32_t seed);
std::string Prose(size_t size);

// `rows` copies of `row`.
Bytes RepeatedRows(const Bytes& row, size_t rows);

// An RGB image (3 bytes a pixel) of a few flat rectangles of colour on a
// flat background, with a thin border of another colour around each.
Bytes FlatRgbImage(size_t width, size_t height);

// What TIFF's horizontal differencing makes of 8-bit samples: in every row
// of rowBytes, each sample less the same sample of the pixel before it.
Bytes HorizontalDifferences(const Bytes& data, size_t row_bytes, unsigned samples_per_pixel);

}  // namespace test_data
