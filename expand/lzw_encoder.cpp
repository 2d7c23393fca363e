#include "expand/lzw_encoder.h"

#include <algorithm>

namespace {

constexpr unsigned EncoderClearCode = 256;
constexpr unsigned EncoderEndCode = 257;
constexpr unsigned EncoderFirstCode = 258;
// The table is cleared once the next free code reaches this, so codes stay
// within 12 bits.
constexpr unsigned EncoderCodeLimit = 4094;
// Input bytes between two looks at the compression ratio.
constexpr int64_t RatioCheckGap = 10000;

// Open-addressed table from (prefix code, byte) to code.
constexpr unsigned HashBits = 13;
constexpr unsigned HashSize = 1u << HashBits;

struct HashSlot {
  uint32_t Key;  // (prefix << 8 | byte) + 1; 0 when free
  uint16_t Code;
};

struct BitWriter {
  std::vector<uint8_t>* Out;
  uint64_t Bits;
  unsigned Count;
  int64_t BitsSinceClear;  // code bits written since the last clear, that one included
};

void PutCode(BitWriter& w, unsigned code, unsigned width) {
  w.Bits = (w.Bits << width) | code;
  w.Count += width;
  w.BitsSinceClear += width;
  while (w.Count >= 8) {
    w.Count -= 8;
    w.Out->push_back(uint8_t(w.Bits >> w.Count));
  }
}

// The compression ratio since the last clear, input bytes to output bits
// with 8 fractional bits, computed as libtiff does.
int64_t Ratio(int64_t bytesIn, int64_t bitsOut) {
  if (bytesIn > 0x007FFFFF) {
    const int64_t scaled = bitsOut >> 8;
    return scaled == 0 ? 0x7FFFFFFF : bytesIn / scaled;
  }
  return (bytesIn << 8) / bitsOut;
}

void Flush(BitWriter& w) {
  if (w.Count > 0) w.Out->push_back(uint8_t(w.Bits << (8 - w.Count)));
  w.Count = 0;
}

inline unsigned Slot(uint32_t key) { return (key * 2654435761u) >> (32 - HashBits); }

}  // namespace

std::vector<uint8_t> LzwEncode(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size + size / 2 + 16);
  BitWriter w{&out, 0, 0, 0};
  std::vector<HashSlot> table(HashSize);

  unsigned width = 9;
  unsigned next = EncoderFirstCode;
  if (size == 0) {
    // No data, no clear code: the end code alone.
    PutCode(w, EncoderEndCode, width);
    Flush(w);
    return out;
  }
  PutCode(w, EncoderClearCode, width);

  // The clear codes come where libtiff puts them: when the table is full,
  // and when a look at the compression ratio, every RatioCheckGap input
  // bytes or more, finds it no better than at the last look. A clear
  // restarts the count of input bytes and output bits, but not the point
  // of the next look.
  int64_t bytesSinceClear = 1;
  int64_t nextCheck = RatioCheckGap;
  int64_t lastRatio = 0;
  auto clear = [&] {
    w.BitsSinceClear = 0;
    PutCode(w, EncoderClearCode, width);
    std::fill(table.begin(), table.end(), HashSlot{0, 0});
    next = EncoderFirstCode;
    width = 9;
    bytesSinceClear = 0;
    lastRatio = 0;
  };
  // Counts the entry just made and clears the table when it is full, or
  // widens the codes when the next free code needs another bit, or else
  // (not after the last code) looks at the ratio when it is time.
  auto entryMade = [&](bool last) {
    ++next;
    if (next == EncoderCodeLimit) {
      clear();
    } else if (next >= (1u << width)) {
      ++width;
    } else if (!last && bytesSinceClear >= nextCheck) {
      nextCheck = bytesSinceClear + RatioCheckGap;
      const int64_t ratio = Ratio(bytesSinceClear, w.BitsSinceClear);
      if (ratio <= lastRatio) {
        clear();
      } else {
        lastRatio = ratio;
      }
    }
  };

  unsigned prefix = data[0];
  for (size_t i = 1; i < size; ++i) {
    ++bytesSinceClear;
    const uint32_t key = (uint32_t(prefix) << 8 | data[i]) + 1;
    unsigned slot = Slot(key);
    while (table[slot].Key != 0 && table[slot].Key != key) slot = (slot + 1) & (HashSize - 1);
    if (table[slot].Key == key) {
      prefix = table[slot].Code;
      continue;
    }
    PutCode(w, prefix, width);
    table[slot] = HashSlot{key, uint16_t(next)};
    entryMade(false);
    prefix = data[i];
  }
  PutCode(w, prefix, width);
  // The decoder makes an entry for this last code too before it reads the
  // end code, so the end code's width follows that entry.
  entryMade(true);
  PutCode(w, EncoderEndCode, width);
  Flush(w);
  return out;
}
