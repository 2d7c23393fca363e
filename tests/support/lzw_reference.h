// A plain LZW decoder for the tests and the fuzz targets to check the
// program's decoder against: one loop over the whole code stream, a table
// of strings, nothing kept between calls. Slow on purpose; never shipped.
//
// It reads the same streams by the same rules as DecodeBlock: codes most
// significant bit first, as wide as the bit length of (next free code + 1)
// but at least 9 bits (so 13 bits once the next free code is 4,095),
// clear code 256, end code 257. It fails where DecodeBlock must fail: a
// code above the next free code, a first code after the stream start or a
// clear code that is not a byte, a clear code or the end code, an entry
// beyond the dictionary's last one, a dictionary exponent above 3, and a
// stream that ends before its end code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzw_reference {

struct Decoding {
  bool Ok = false;
  // Every byte decoded; on failure, those of the codes before the one
  // that failed.
  std::vector<uint8_t> Bytes;
};

Decoding Decode(const uint8_t* stream, size_t size, unsigned dictionary_exponent = 3);

inline Decoding Decode(const std::vector<uint8_t>& stream, unsigned dictionary_exponent = 3) {
  return Decode(stream.data(), stream.size(), dictionary_exponent);
}

}  // namespace lzw_reference
