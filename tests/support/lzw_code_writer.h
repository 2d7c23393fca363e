// Writing LZW code streams by hand: codes packed most significant bit
// first, at widths given or at the widths a decoder reads them with.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_data {

// The width of a code read while the next free code is next.
inline unsigned WidthAt(unsigned next) {
  const unsigned width = unsigned(std::bit_width(next + 1));
  return width < 9 ? 9 : width;
}

// Packs codes of given widths, most significant bit first.
struct CodeWriter {
  std::vector<uint8_t> Out;
  uint64_t Bits = 0;
  unsigned Count = 0;

  void Put(unsigned code, unsigned width) {
    Bits = (Bits << width) | code;
    Count += width;
    while (Count >= 8) {
      Count -= 8;
      Out.push_back(uint8_t(Bits >> Count));
    }
  }
  std::vector<uint8_t> Finish() {
    if (Count > 0) Out.push_back(uint8_t(Bits << (8 - Count)));
    Count = 0;
    return Out;
  }
};

// Packs codes, each as wide as a decoder reads it: the widths follow the
// entries that the codes before it made (none for the first code after
// the start or a clear code).
inline std::vector<uint8_t> PackCodes(const std::vector<unsigned>& codes) {
  CodeWriter w;
  unsigned next = 258;
  bool first = true;
  for (unsigned code : codes) {
    w.Put(code, WidthAt(next));
    if (code == 256) {
      next = 258;
      first = true;
    } else if (code != 257) {
      if (!first) ++next;
      first = false;
    }
  }
  return w.Finish();
}

}  // namespace test_data
