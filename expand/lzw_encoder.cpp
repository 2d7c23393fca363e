#include "expand/lzw_encoder.h"

#include <algorithm>

namespace {

constexpr unsigned EncoderClearCode = 256;
constexpr unsigned EncoderEndCode = 257;
constexpr unsigned EncoderFirstCode = 258;
// The table is cleared once the next free code reaches this, so codes stay
// within 12 bits.
constexpr unsigned EncoderCodeLimit = 4094;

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
};

void PutCode(BitWriter& w, unsigned code, unsigned width) {
  w.Bits = (w.Bits << width) | code;
  w.Count += width;
  while (w.Count >= 8) {
    w.Count -= 8;
    w.Out->push_back(uint8_t(w.Bits >> w.Count));
  }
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
  BitWriter w{&out, 0, 0};
  std::vector<HashSlot> table(HashSize);

  unsigned width = 9;
  unsigned next = EncoderFirstCode;
  PutCode(w, EncoderClearCode, width);
  if (size == 0) {
    PutCode(w, EncoderEndCode, width);
    Flush(w);
    return out;
  }

  // Counts the entry just made and emits a clear code when the table is
  // full, or widens the codes when the next free code needs another bit.
  auto entryMade = [&] {
    ++next;
    if (next == EncoderCodeLimit) {
      PutCode(w, EncoderClearCode, width);
      std::fill(table.begin(), table.end(), HashSlot{0, 0});
      next = EncoderFirstCode;
      width = 9;
    } else if (next >= (1u << width)) {
      ++width;
    }
  };

  unsigned prefix = data[0];
  for (size_t i = 1; i < size; ++i) {
    const uint32_t key = (uint32_t(prefix) << 8 | data[i]) + 1;
    unsigned slot = Slot(key);
    while (table[slot].Key != 0 && table[slot].Key != key) slot = (slot + 1) & (HashSize - 1);
    if (table[slot].Key == key) {
      prefix = table[slot].Code;
      continue;
    }
    PutCode(w, prefix, width);
    table[slot] = HashSlot{key, uint16_t(next)};
    entryMade();
    prefix = data[i];
  }
  PutCode(w, prefix, width);
  // The decoder makes an entry for this last code too before it reads the
  // end code, so the end code's width follows that entry.
  entryMade();
  PutCode(w, EncoderEndCode, width);
  Flush(w);
  return out;
}
