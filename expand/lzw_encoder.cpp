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

void PutCode(LzwEncoder& w, unsigned code, unsigned width) {
  w.Bits = (w.Bits << width) | code;
  w.Count += width;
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

// Counts the entry just made and emits a clear code when the table is
// full, or widens the codes when the next free code needs another bit.
void EntryMade(LzwEncoder& e) {
  ++e.Next;
  if (e.Next == EncoderCodeLimit) {
    PutCode(e, EncoderClearCode, e.Width);
    std::fill(e.Table.begin(), e.Table.end(), LzwEncoderSlot{0, 0});
    e.Next = EncoderFirstCode;
    e.Width = 9;
  } else if (e.Next >= (1u << e.Width)) {
    ++e.Width;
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
  PutCode(e, EncoderClearCode, e.Width);
}

void FeedLzwEncoder(LzwEncoder& e, const uint8_t* data, size_t size) {
  if (size == 0) return;
  size_t i = 0;
  if (!e.HavePrefix) {
    e.Prefix = data[0];
    e.HavePrefix = true;
    i = 1;
  }
  // Room for the worst case, grown by doubling so that many small pieces
  // fed without taking Output stay linear.
  const size_t room = size + size / 2 + 16;
  if (e.Output.capacity() - e.Output.size() < room) {
    e.Output.reserve(std::max(e.Output.size() + room, 2 * e.Output.capacity()));
  }
  unsigned prefix = e.Prefix;
  for (; i < size; ++i) {
    const uint32_t key = (uint32_t(prefix) << 8 | data[i]) + 1;
    unsigned slot = Slot(key);
    while (e.Table[slot].Key != 0 && e.Table[slot].Key != key) slot = (slot + 1) & (HashSize - 1);
    if (e.Table[slot].Key == key) {
      prefix = e.Table[slot].Code;
      continue;
    }
    PutCode(e, prefix, e.Width);
    e.Table[slot] = LzwEncoderSlot{key, uint16_t(e.Next)};
    EntryMade(e);
    prefix = data[i];
  }
  e.Prefix = prefix;
}

void FinishLzwEncoder(LzwEncoder& e) {
  if (e.HavePrefix) {
    PutCode(e, e.Prefix, e.Width);
    // The decoder makes an entry for this last code too before it reads the
    // end code, so the end code's width follows that entry.
    EntryMade(e);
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
