#include "expand/lzw_decoder.h"

#include <bit>
#include <cstring>

namespace {

// An entry is 6 bytes, read and written as one 8-byte word (the two bytes
// beyond it belong to the next entry, which is not yet made, or to the
// slack after the last one):
//   bits  0-15  link: byte offset from entry 0 of the entry of the string
//               less its last byte (NoEntry for the roots)
//   bits 16-23  first byte of the string
//   bits 24-31  last byte of the string
//   bits 32-46  length of the string less one (MarkerInfo for codes 256
//               and 257, which have no string)
//   bit  47     all bytes of the string are known to be equal
// With first and last byte side by side, a string of one or two bytes is
// written by a single 16-bit store of bits 16-31, and such strings are
// told by bits 33-46 being zero.
constexpr unsigned EntrySize = 6;
constexpr uint64_t RepeatedBit = uint64_t{1} << 47;
constexpr uint64_t LongStringBits = uint64_t{0x7FFE} << 32;
constexpr unsigned LengthMask = 0x7FFF;
constexpr unsigned MarkerInfo = 0x7FFF;

// The length word of a single byte: length 1, all bytes equal.
constexpr uint64_t RootInfo = 0x8000;

constexpr uint64_t RootEntry(unsigned byte) {
  return NoEntry | uint64_t{byte} << 16 | uint64_t{byte} << 24 | RootInfo << 32;
}

inline unsigned EntryOffset(unsigned code) { return EntrySize * code; }

// What the entry made after the string of `code` (first byte `first`,
// length word `info`) holds before its last byte is known.
inline uint64_t PartialEntry(unsigned code, unsigned first, uint64_t info) {
  return EntryOffset(code) | uint64_t{first} << 16 | (info + 1) << 32;
}

// Completes a partial entry with its last byte; the repeated flag stays
// only when that byte equals the first.
inline uint64_t MadeEntry(uint64_t partial, unsigned last) {
  const uint64_t made = partial | uint64_t{last} << 24;
  return last == uint8_t(partial >> 16) ? made : made & ~RepeatedBit;
}

inline unsigned EntryFirst(uint64_t entry) { return uint8_t(entry >> 16); }
inline unsigned EntryLast(uint64_t entry) { return uint8_t(entry >> 24); }
inline unsigned EntryInfo(uint64_t entry) { return unsigned(entry >> 32) & 0xFFFF; }
inline unsigned EntryLength(uint64_t entry) { return (unsigned(entry >> 32) & LengthMask) + 1; }

inline uint64_t LoadEntryAt(const uint8_t* entries, unsigned offset) {
  uint64_t entry;
  std::memcpy(&entry, entries + offset, 8);
  return entry;
}

inline void StoreEntry(uint8_t* entries, unsigned code, uint64_t entry) {
  std::memcpy(entries + EntryOffset(code), &entry, 8);
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, 8);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// Writes the first byte and the last byte of the entry to p[0] and p[1].
inline void StoreFirstAndLast(uint8_t* p, uint64_t entry) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint16_t pair = uint16_t(entry >> 16);
    std::memcpy(p, &pair, 2);
  } else {
    p[0] = uint8_t(EntryFirst(entry));
    p[1] = uint8_t(EntryLast(entry));
  }
}

// Writes the string of the given entry to dst: the first byte straight
// from the entry, the others back to front along the links.
inline void WriteString(uint8_t* dst, uint64_t entry, const uint8_t* entries) {
  const unsigned length = EntryLength(entry);
  if ((entry & RepeatedBit) && length > 16) {
    std::memset(dst, int(EntryFirst(entry)), length);
    return;
  }
  dst[0] = uint8_t(EntryFirst(entry));
  uint8_t* p = dst + length;
  while (--p > dst) {
    *p = uint8_t(EntryLast(entry));
    entry = LoadEntryAt(entries, unsigned(entry) & 0xFFFF);
  }
}

// The code at which the width next changes, or the dictionary's end when
// that comes first: one less than the power of two above next + 1.
inline unsigned WidthLimit(unsigned next, unsigned capacity) {
  const unsigned limit = std::bit_ceil(next + 2) - 1;
  return limit < capacity ? limit : capacity;
}

bool StartStream(LzwDecoder& d) {
  if (d.DictionaryExponent > MaxDictionaryExponent) return false;
  const unsigned capacity = 512u << d.DictionaryExponent;

  // Entry 0 on an even address just above the decode stack; rounding down
  // still leaves the stack room for the longest string, C - 257 bytes.
  const uintptr_t stackEnd = reinterpret_cast<uintptr_t>(d.Dictionary) + (capacity - 256);
  d.EntryBase = d.Dictionary + (capacity - 256) - (stackEnd & 1);
  d.FreeEntryBase = d.EntryBase + EntrySize * FirstFreeCode;
  d.FreeEntryCount = uint16_t(capacity - FirstFreeCode);
  for (unsigned byte = 0; byte < 256; ++byte) StoreEntry(d.EntryBase, byte, RootEntry(byte));
  StoreEntry(d.EntryBase, ClearCode, uint64_t{MarkerInfo} << 32);
  StoreEntry(d.EntryBase, EndCode, uint64_t{MarkerInfo} << 32);

  d.InputPosition = d.InputBlock;
  d.InputLeft = d.InputCount;
  d.ReservoirCount = 0;
  d.ReservoirBits = 0;
  d.NextCode = FirstFreeCode;
  d.PreviousEntry = NoEntry;
  return true;
}

// Decodes codes into the output block until it is full in the middle of a
// string, the end code comes, or the stream fails. The bit window, the
// input and output positions and the dictionary counters live in locals
// here and go back into the record whenever the call returns.
bool Run(LzwDecoder& d) {
  uint8_t* const entries = d.EntryBase;
  uint8_t* const stackTop = d.EntryBase;
  const unsigned capacity = d.FreeEntryCount + FirstFreeCode;

  // The bit window: the next unread bits of the stream from bit 63 down.
  // The top `bits` bits are valid; below them lie zeros or the true bits
  // of the bytes at `in`, so OR-ing those bytes in again changes nothing.
  // Whole bytes get into the window only from the current input block:
  // a code that needed a refill leaves fewer than 8 bits behind.
  uint64_t window = 0;
  unsigned bits = d.ReservoirCount & 7;
  if (bits > 0) window = uint64_t(d.ReservoirBits & ((1u << bits) - 1)) << (64 - bits);
  const uint8_t* in = d.InputPosition;
  const uint8_t* inEnd = in + d.InputLeft;

  uint8_t* out = d.OutputPosition;
  uint8_t* const outEnd = d.OutputBlock + d.OutputBlockSize;

  unsigned next = d.NextCode;
  // The entry that the next code completes, less its last byte; its link
  // names the previous code.
  uint64_t partial = NoEntry;
  unsigned width = 9;
  unsigned limit = 0;
  unsigned code = 0;
  uint64_t entry = 0;

// Reads the next code of `width` bits into `code`, or jumps to `failed`
// when the refill fails or gives no bytes. A macro, not a lambda, so that
// the window and the positions stay in registers.
#define LZW_READ_CODE()                                            \
  do {                                                             \
    if (bits < width) {                                            \
      if (inEnd - in >= 8) {                                       \
        window |= LoadBigEndian64(in) >> bits;                     \
        const unsigned taken = (63 - bits) >> 3;                   \
        in += taken;                                               \
        bits += 8 * taken;                                         \
      } else {                                                     \
        do {                                                       \
          if (in == inEnd) {                                       \
            if (d.Refill == nullptr || !d.Refill(d)) goto failed;  \
            in = d.InputBlock;                                     \
            inEnd = in + d.InputCount;                             \
            if (in == inEnd) goto failed;                          \
          }                                                        \
          window |= uint64_t(*in++) << (56 - bits);                \
          bits += 8;                                               \
        } while (bits < width);                                    \
      }                                                            \
    }                                                              \
    code = unsigned(window >> (64 - width));                       \
    window <<= width;                                              \
    bits -= width;                                                 \
  } while (false)

#define LZW_SET_WIDTH()                           \
  do {                                            \
    width = CodeWidthTable[(next + 1) >> 9];      \
    limit = WidthLimit(next, capacity);           \
  } while (false)

  if (d.PreviousEntry == NoEntry) goto first_code;
  entry = LoadEntryAt(entries, EntryOffset(d.PreviousEntry));
  partial = PartialEntry(d.PreviousEntry, EntryFirst(entry), EntryInfo(entry));
  LZW_SET_WIDTH();
  if (next >= capacity) goto dictionary_full;

decode_loop:
  for (;;) {
    // A run of codes whose strings are one or two bytes long, nearly every
    // code of poorly compressible data, for as many codes as surely find
    // 16 input bytes, two bytes of output room and no width change.
    {
      const size_t inputLeft = size_t(inEnd - in);
      size_t run = limit - next;
      run = inputLeft < 18 ? 0 : run < (inputLeft - 16) / 2 ? run : (inputLeft - 16) / 2;
      const size_t room = size_t(outEnd - out) / 2;
      run = run < room ? run : room;
      uint8_t* nextEntry = entries + EntryOffset(next);
      uint8_t* const runEnd = nextEntry + EntrySize * run;
      while (nextEntry != runEnd) {
        if (bits < width) {
          window |= LoadBigEndian64(in) >> bits;
          const unsigned taken = (63 - bits) >> 3;
          in += taken;
          bits += 8 * taken;
        }
        code = unsigned(window >> (64 - width));
        window <<= width;
        bits -= width;
        const unsigned offset = EntryOffset(code);
        if (entries + offset >= nextEntry) {
          next = unsigned(nextEntry - entries) / EntrySize;
          goto code_not_below_next;
        }
        entry = LoadEntryAt(entries, offset);
        if (entry & LongStringBits) {
          next = unsigned(nextEntry - entries) / EntrySize;
          goto code_below_next;
        }
        // Entries made here leave the repeated flag clear, which is
        // always safe; runs get it where they grow, in the long path.
        const uint64_t made = (partial | (entry & 0xFF0000) << 8) & ~RepeatedBit;
        std::memcpy(nextEntry, &made, 8);
        nextEntry += EntrySize;
        StoreFirstAndLast(out, entry);
        out += 1 + ((entry >> 32) & 1);
        partial = (offset | (entry & 0xFFFF00FF0000)) + (uint64_t{1} << 32);
      }
      next = unsigned(nextEntry - entries) / EntrySize;
      if (next == limit) goto limit_reached;
    }

    LZW_READ_CODE();
    if (code >= next) goto code_not_below_next;
    entry = LoadEntryAt(entries, EntryOffset(code));
  code_below_next:
    if (EntryInfo(entry) == MarkerInfo) {
      if (code == ClearCode) goto clear;
      goto end_seen;
    }
    StoreEntry(entries, next, MadeEntry(partial, EntryFirst(entry)));
    ++next;
    partial = PartialEntry(code, EntryFirst(entry), EntryInfo(entry));

  write_string:
    {
      const unsigned length = EntryLength(entry);
      const unsigned space = unsigned(outEnd - out);
      if (length <= space) {
        WriteString(out, entry, entries);
        out += length;
      } else {
        uint8_t* string = stackTop - length;
        WriteString(string, entry, entries);
        if (space > 0) std::memcpy(out, string, space);
        out += space;
        d.PendingStart = uint16_t(string + space - d.Dictionary);
        d.PendingCount = uint16_t(length - space);
        goto suspend;
      }
    }
    if (next == limit) goto limit_reached;
  }

code_not_below_next:
  // The code names the entry about to be made: the previous string plus
  // its own first byte. Anything higher is not in the dictionary.
  if (code > next) goto broken;
  entry = MadeEntry(partial, EntryFirst(partial));
  StoreEntry(entries, next, entry);
  ++next;
  partial = PartialEntry(code, EntryFirst(entry), EntryInfo(entry));
  goto write_string;

limit_reached:
  LZW_SET_WIDTH();
  if (next < capacity) goto decode_loop;

dictionary_full:
  // Every entry is taken: only a clear code or the end code may follow.
  LZW_READ_CODE();
  if (code == EndCode) goto end_seen;
  if (code != ClearCode) goto broken;

clear:
  next = FirstFreeCode;

first_code:
  // The first code after a stream start or a clear code makes no entry
  // and must be a single byte (or another clear code, or the end).
  LZW_SET_WIDTH();
  for (;;) {
    LZW_READ_CODE();
    if (code < 256) break;
    if (code == ClearCode) continue;
    if (code == EndCode) goto end_seen;
    goto broken;
  }
  partial = PartialEntry(code, code, RootInfo);
  entry = RootEntry(code);
  goto write_string;

end_seen:
  d.EndSeen = true;
  d.PendingCount = 0;
  goto suspend;

broken:
failed:
  // Leave a state that starts afresh, inside the blocks, if called again.
  d.PendingCount = 0;
  d.EndSeen = false;
  d.InputPosition = const_cast<uint8_t*>(in);
  d.InputLeft = uint16_t(inEnd - in);
  d.OutputPosition = out;
  d.OutputSpace = uint16_t(outEnd - out);
  d.OutputCount = uint16_t(out - d.OutputBlock);
  return false;

suspend:
  {
    // Whole bytes still in the window go back to the input block they
    // came from; the reservoir keeps the rest of a partly used byte.
    const unsigned wholeBytes = bits >> 3;
    in -= wholeBytes;
    bits &= 7;
    d.ReservoirCount = uint8_t(bits);
    d.ReservoirBits = bits > 0 ? uint8_t(window >> (64 - bits)) : 0;
  }
  d.InputPosition = const_cast<uint8_t*>(in);
  d.InputLeft = uint16_t(inEnd - in);
  d.NextCode = uint16_t(next);
  d.PreviousEntry = uint16_t((partial & 0xFFFF) / EntrySize);
  d.OutputPosition = out;
  d.OutputSpace = uint16_t(outEnd - out);
  d.OutputCount = uint16_t(out - d.OutputBlock);
  return true;
}

#undef LZW_READ_CODE
#undef LZW_SET_WIDTH

}  // namespace

void ResetDecoder(LzwDecoder& decoder) {
  decoder.PendingCount = 0;
  decoder.EndSeen = false;
}

bool DecodeBlock(LzwDecoder& d) {
  d.OutputPosition = d.OutputBlock;
  d.OutputSpace = d.OutputBlockSize;
  d.OutputCount = 0;

  if (d.PendingCount > 0) {
    // The rest of a string that did not fit into the last block.
    const uint16_t n = d.PendingCount < d.OutputSpace ? d.PendingCount : d.OutputSpace;
    if (n > 0) std::memcpy(d.OutputPosition, d.Dictionary + d.PendingStart, n);
    d.PendingStart = uint16_t(d.PendingStart + n);
    d.PendingCount = uint16_t(d.PendingCount - n);
    d.OutputPosition += n;
    d.OutputSpace = uint16_t(d.OutputSpace - n);
    d.OutputCount = n;
    if (d.PendingCount > 0) return true;
  } else {
    if (d.EndSeen) return true;
    if (!StartStream(d)) return false;
  }
  return Run(d);
}
