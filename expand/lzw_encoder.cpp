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

void PutCode(LzwEncoder& w, unsigned code, unsigned width) {
  w.Bits = (w.Bits << width) | code;
  w.Count += width;
  w.BitsSinceClear += width;
  while (w.Count >= 8) {
    w.Count -= 8;
    w.Output.push_back(uint8_t(w.Bits >> w.Count));
  }
}

void Flush(LzwEncoder& w) {
  if (w.Count > 0) w.Output.push_back(uint8_t(w.Bits << (8 - w.Count)));
  w.Count = 0;
}

inline unsigned Slot(uint32_t key) { return (key * 2654435761u) >> (32 - HashBits); }

// The compression ratio since the last clear, input bytes to output bits
// with 8 fractional bits, computed as libtiff does.
int64_t Ratio(int64_t bytes_in, int64_t bits_out) {
  if (bytes_in > 0x007FFFFF) {
    const int64_t scaled = bits_out >> 8;
    return scaled == 0 ? 0x7FFFFFFF : bytes_in / scaled;
  }
  return (bytes_in << 8) / bits_out;
}

// A clear restarts the count of input bytes and output bits, but not the
// point of the next look at the ratio.
void Clear(LzwEncoder& e) {
  e.BitsSinceClear = 0;
  PutCode(e, EncoderClearCode, e.Width);
  std::fill(e.Table.begin(), e.Table.end(), LzwEncoderSlot{0, 0});
  e.Next = EncoderFirstCode;
  e.Width = 9;
  e.BytesSinceClear = 0;
  e.LastRatio = 0;
}

// The clear codes come where libtiff puts them: when the table is full, and
// when a look at the compression ratio, every RatioCheckGap input bytes or
// more, finds it no better than at the last look. Counts the entry just
// made and clears the table when it is full, or widens the codes when the
// next free code needs another bit, or else (not after the last code) looks
// at the ratio when it is time.
void EntryMade(LzwEncoder& e, bool last) {
  ++e.Next;
  if (e.Next == EncoderCodeLimit) {
    Clear(e);
  } else if (e.Next >= (1u << e.Width)) {
    ++e.Width;
  } else if (!last && e.BytesSinceClear >= e.NextCheck) {
    e.NextCheck = e.BytesSinceClear + RatioCheckGap;
    const int64_t ratio = Ratio(e.BytesSinceClear, e.BitsSinceClear);
    if (ratio <= e.LastRatio) {
      Clear(e);
    } else {
      e.LastRatio = ratio;
    }
  }
}

}  // namespace

void StartLzwEncoder(LzwEncoder& e) {
  e.Output.clear();
  e.Table.assign(HashSize, LzwEncoderSlot{0, 0});
  e.Bits = 0;
  e.Count = 0;
  e.Width = 9;
  e.Next = EncoderFirstCode;
  e.Prefix = 0;
  e.HavePrefix = false;
  e.BytesSinceClear = 0;
  e.BitsSinceClear = 0;
  e.NextCheck = RatioCheckGap;
  e.LastRatio = 0;
}

void FeedLzwEncoder(LzwEncoder& e, const uint8_t* data, size_t size) {
  if (size == 0) return;
  // Room for the worst case, grown by doubling so that many small pieces
  // fed without taking Output stay linear.
  const size_t room = size + size / 2 + 16;
  if (e.Output.capacity() - e.Output.size() < room) {
    e.Output.reserve(std::max(e.Output.size() + room, 2 * e.Output.capacity()));
  }
  size_t i = 0;
  if (!e.HavePrefix) {
    PutCode(e, EncoderClearCode, e.Width);
    e.Prefix = data[0];
    e.HavePrefix = true;
    e.BytesSinceClear = 1;
    i = 1;
  }
  unsigned prefix = e.Prefix;
  for (; i < size; ++i) {
    ++e.BytesSinceClear;
    const uint32_t key = (uint32_t(prefix) << 8 | data[i]) + 1;
    unsigned slot = Slot(key);
    while (e.Table[slot].Key != 0 && e.Table[slot].Key != key) slot = (slot + 1) & (HashSize - 1);
    if (e.Table[slot].Key == key) {
      prefix = e.Table[slot].Code;
      continue;
    }
    PutCode(e, prefix, e.Width);
    e.Table[slot] = LzwEncoderSlot{key, uint16_t(e.Next)};
    EntryMade(e, false);
    prefix = data[i];
  }
  e.Prefix = prefix;
}

void FinishLzwEncoder(LzwEncoder& e) {
  if (e.HavePrefix) {
    PutCode(e, e.Prefix, e.Width);
    // The decoder makes an entry for this last code too before it reads the
    // end code, so the end code's width follows that entry.
    EntryMade(e, true);
  }
  PutCode(e, EncoderEndCode, e.Width);
  Flush(e);
}

std::vector<uint8_t> LzwEncode(const uint8_t* data, size_t size) {
  LzwEncoder encoder;
  StartLzwEncoder(encoder);
  FeedLzwEncoder(encoder, data, size);
  FinishLzwEncoder(encoder);
  return std::move(encoder.Output);
}
