#include "expand/lzw_decoder.h"

#include <bit>
#include <cstring>

namespace {

// An entry is 6 bytes, read and written as one 8-byte word whose last two
// bytes are the next entry's position:
//   bits  0-15  position: where the string starts in the decoded stream,
//               modulo 65,536
//   bits 16-23  first byte of the string
//   bits 24-31  last byte of the string
//   bits 32-46  link: byte offset from entry 0 of the entry of the string
//               less its last byte (NoLink for the roots)
//   bit  47     all bytes of the string are equal
//   bits 48-63  the next entry's position: for the newest entry, the
//               position of the string decoded last
// A string's length is the distance between the two positions plus one,
// so an entry made from the previous string and the current string's first
// byte needs no length of its own. The roots hold position 0 and so do
// the two codes after them, which gives every root the length 1.
constexpr unsigned EntrySize = 6;
constexpr uint64_t RepeatedBit = uint64_t{1} << 47;
constexpr unsigned NoLink = 0x7FFF;
constexpr uint64_t FirstAndRepeated = RepeatedBit | uint64_t{0xFF} << 16;

constexpr uint64_t RootEntry(unsigned byte) {
  return uint64_t{byte} << 16 | uint64_t{byte} << 24 | uint64_t{NoLink} << 32 | RepeatedBit;
}

inline unsigned EntryOffset(unsigned code) { return EntrySize * code; }
inline unsigned EntryFirst(uint64_t entry) { return uint8_t(entry >> 16); }
inline unsigned EntryLast(uint64_t entry) { return uint8_t(entry >> 24); }
inline unsigned EntryLink(uint64_t entry) { return unsigned(entry >> 32) & NoLink; }
inline uint16_t EntryPosition(uint64_t entry) { return uint16_t(entry); }
inline unsigned EntryLength(uint64_t entry) { return unsigned(uint16_t((entry >> 48) - entry)) + 1; }

inline uint64_t LoadEntryAt(const uint8_t* entries, unsigned offset) {
  uint64_t entry;
  std::memcpy(&entry, entries + offset, 8);
  return entry;
}

inline void StoreEntry(uint8_t* entries, unsigned code, uint64_t entry) {
  std::memcpy(entries + EntryOffset(code), &entry, 8);
}

// Sets the position field of entry code alone.
inline void StorePosition(uint8_t* entries, unsigned code, uint16_t position) {
  std::memcpy(entries + EntryOffset(code), &position, 2);
}

inline uint16_t LoadPosition(const uint8_t* entries, unsigned code) {
  uint16_t position;
  std::memcpy(&position, entries + EntryOffset(code), 2);
  return position;
}

// What the entry made after the string of `code` (entry word `entry`,
// decoded at `position`) holds before its last byte is known.
inline uint64_t PartialEntry(unsigned code, uint64_t entry, uint16_t position) {
  return position | (entry & FirstAndRepeated) | uint64_t{EntryOffset(code)} << 32;
}

// Completes a partial entry with its last byte and the position of the
// string that supplied it; the repeated flag stays only when that byte
// equals the first.
inline uint64_t MadeEntry(uint64_t partial, unsigned last, uint16_t position) {
  const uint64_t made = partial | uint64_t{last} << 24 | uint64_t{position} << 48;
  return made & ~(uint64_t{last != EntryFirst(partial)} << 47);
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, 8);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// Copies 16 bytes from src to dst; the ranges may overlap, the bytes are
// all read before any is written.
inline void Copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t chunk[16];
  std::memcpy(chunk, src, 16);
  std::memcpy(dst, chunk, 16);
}

// Writes the string of the given entry to dst back to front along the
// links, the first byte straight from the entry.
inline void WalkString(uint8_t* dst, uint64_t entry, unsigned length, const uint8_t* entries) {
  dst[0] = uint8_t(EntryFirst(entry));
  uint8_t* p = dst + length;
  while (--p > dst) {
    *p = uint8_t(EntryLast(entry));
    entry = LoadEntryAt(entries, EntryLink(entry));
  }
}

// The code at which the width next changes, or the dictionary's end when
// that comes first: one less than the power of two above next + 1.
inline unsigned WidthLimit(unsigned next, unsigned capacity) {
  const unsigned limit = std::bit_ceil(next + 2) - 1;
  return limit < capacity ? limit : capacity;
}

// The state that the fast run of codes shares with the general path.
struct RunState {
  uint64_t Window;
  unsigned Bits;
  const uint8_t* In;
  uint8_t* Out;
  unsigned Next;
  uint64_t Partial;
  unsigned Code;
};

// A run of codes whose strings are at most 16 bytes long and either single
// bytes or made in this call, nearly every code of ordinary data: one
// 16-byte copy each, from the root entry or from the string's earlier
// place in the output block. Runs until Next reaches stop, or until a code
// that the general path must take, which is left in Code (true then). The
// caller makes sure that the input holds 16 bytes beyond the last code,
// that the output block has 16 bytes of room for each code and that the
// width does not change before stop. The width is a template argument, so
// that the code is cut out of the window with constant shifts (the window
// is refilled 8 bytes at a time only when it runs short), and the
// run is kept apart from the general path so that its state stays in
// registers. Entries made here from partials of this run leave the
// repeated flag clear, which is always safe: it only spares walking long
// strings, and those grow in the general path. The first entry, though, is
// completed from the partial that the general path hands over, which may
// carry the flag: the rule of MadeEntry applies to it (the flag stays only
// when its last byte equals its first), once the run is over.
template <unsigned Width>
[[gnu::noinline]] bool FastRun(RunState& s, uint8_t* const entries, uint8_t* const block,
                               const uint16_t blockPosition, const unsigned stop, const unsigned firstValid) {
  uint64_t window = s.Window;
  unsigned bits = s.Bits;
  const uint8_t* in = s.In;
  uint8_t* out = s.Out;
  uint64_t partial = s.Partial;
  uint8_t* nextEntry = entries + EntryOffset(s.Next);
  uint8_t* const stopEntry = entries + EntryOffset(stop);
  const unsigned staleCodes = firstValid - 256u;
  const uintptr_t origin = reinterpret_cast<uintptr_t>(block) - blockPosition;
  uint8_t* const firstMade = nextEntry;
  unsigned code = 0;
  bool stopped = false;
  while (nextEntry != stopEntry) {
    if (bits < Width) {
      window |= LoadBigEndian64(in) >> bits;
      in += (63 - bits) >> 3;
      bits |= 56;
    }
    code = unsigned(window >> (64 - Width));
    window <<= Width;
    bits -= Width;
    const unsigned offset = EntryOffset(code);
    const uint8_t* const at = entries + offset;
    if (at >= nextEntry) {
      stopped = true;
      break;
    }
    const uint64_t entry = LoadEntryAt(at, 0);
    // Codes 256 and 257 and entries from earlier calls take the general
    // path, and so do long strings.
    if (code - 256u < staleCodes) {
      stopped = true;
      break;
    }
    const unsigned length = EntryLength(entry);
    if (length > 16) {
      stopped = true;
      break;
    }
    const uint64_t position = uint16_t(reinterpret_cast<uintptr_t>(out) - origin);
    const uint8_t* const inBlock = block + uint16_t(EntryPosition(entry) - blockPosition);
    Copy16(out, code < 256 ? at + 2 : inBlock);
    const uint64_t made = partial | (entry & 0xFF0000) << 8 | position << 48;
    std::memcpy(nextEntry, &made, 8);
    nextEntry += EntrySize;
    partial = position | (entry & 0xFF0000) | uint64_t{offset} << 32;
    out += length;
  }
  if (nextEntry != firstMade && (s.Partial & RepeatedBit)) {
    const uint64_t first = LoadEntryAt(firstMade, 0);
    if (EntryLast(first) != EntryFirst(first)) {
      const uint64_t cleared = first & ~RepeatedBit;
      std::memcpy(firstMade, &cleared, 8);
    }
  }
  s.Window = window;
  s.Bits = bits;
  s.In = in;
  s.Out = out;
  s.Next = unsigned(nextEntry - entries) / EntrySize;
  s.Partial = partial;
  s.Code = code;
  return stopped;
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
  StoreEntry(d.EntryBase, ClearCode, 0);
  StoreEntry(d.EntryBase, EndCode, 0);

  d.InputPosition = d.InputBlock;
  d.InputLeft = d.InputCount;
  d.ReservoirCount = 0;
  d.ReservoirBits = 0;
  d.NextCode = FirstFreeCode;
  d.PreviousEntry = NoEntry;
  d.StreamPosition = 0;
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

  uint8_t* const block = d.OutputBlock;
  uint8_t* out = d.OutputPosition;
  uint8_t* const outEnd = block + d.OutputBlockSize;
  // Stream positions (modulo 65,536) of the block's first byte and of out.
  const uint16_t blockPosition = uint16_t(d.StreamPosition - (out - block));
#define LZW_POSITION(p) uint16_t(blockPosition + uint16_t((p) - block))
#define LZW_IN_BLOCK(position) (block + uint16_t((position) - blockPosition))

  unsigned next = d.NextCode;
  // Entries from firstValid on were made in this call: their strings lie
  // in the output block, whole, at their positions.
  unsigned firstValid = next + 1;
  // The entry that the next code completes, less its last byte; its link
  // names the previous code.
  uint64_t partial = 0;
  unsigned width = 9;
  unsigned limit = 0;
  unsigned code = 0;
  uint64_t entry = 0;
  bool selfCode = false;  // the code names the entry just made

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
  // The position of the string decoded last waits in the position field
  // of the next entry.
  partial = PartialEntry(d.PreviousEntry, LoadEntryAt(entries, EntryOffset(d.PreviousEntry)),
                         LoadPosition(entries, next));
  LZW_SET_WIDTH();
  if (next >= capacity) goto dictionary_full;

decode_loop:
  for (;;) {
    {
      const size_t inputLeft = size_t(inEnd - in);
      size_t run = limit - next;
      run = inputLeft < 18 ? 0 : run < (inputLeft - 16) / 2 ? run : (inputLeft - 16) / 2;
      const size_t room = size_t(outEnd - out) / 16;
      run = run < room ? run : room;
      if (run > 0) {
        RunState state{window, bits, in, out, next, partial, 0};
        const unsigned stop = next + unsigned(run);
        bool stopped;
        switch (width) {
          case 9: stopped = FastRun<9>(state, entries, block, blockPosition, stop, firstValid); break;
          case 10: stopped = FastRun<10>(state, entries, block, blockPosition, stop, firstValid); break;
          case 11: stopped = FastRun<11>(state, entries, block, blockPosition, stop, firstValid); break;
          case 12: stopped = FastRun<12>(state, entries, block, blockPosition, stop, firstValid); break;
          default: stopped = FastRun<13>(state, entries, block, blockPosition, stop, firstValid); break;
        }
        window = state.Window;
        bits = state.Bits;
        in = state.In;
        out = state.Out;
        next = state.Next;
        partial = state.Partial;
        code = state.Code;
        if (stopped) goto general_code;
      }
      if (next == limit) goto limit_reached;
    }

    LZW_READ_CODE();
  general_code:
    {
      const uint16_t position = LZW_POSITION(out);
      if (code >= next) {
        // The code names the entry about to be made: the previous string
        // plus its own first byte. Anything higher is not in the dictionary.
        if (code > next) goto broken;
        entry = MadeEntry(partial, EntryFirst(partial), position);
        StoreEntry(entries, next, entry);
        selfCode = true;
      } else {
        entry = LoadEntryAt(entries, EntryOffset(code));
        if (code == ClearCode) goto clear;
        if (code == EndCode) goto end_seen;
        StoreEntry(entries, next, MadeEntry(partial, EntryFirst(entry), position));
        selfCode = false;
      }
      ++next;
      partial = PartialEntry(code, entry, position);
    }

  write_string:
    {
      const unsigned length = EntryLength(entry);
      const unsigned space = unsigned(outEnd - out);
      uint8_t* const string = length <= space ? out : stackTop - length;
      if (code < 256) {
        string[0] = uint8_t(code);
      } else if ((entry & RepeatedBit) && length > 16) {
        std::memset(string, int(EntryFirst(entry)), length);
      } else if (code >= firstValid) {
        // Made in this call: the string is in the output block, before
        // out; a code naming the entry just made ends one byte short of
        // the place where its own last byte goes.
        const uint8_t* const source = LZW_IN_BLOCK(EntryPosition(entry));
        if (selfCode) {
          std::memcpy(string, source, length - 1);
          string[length - 1] = uint8_t(EntryLast(entry));
        } else {
          std::memcpy(string, source, length);
        }
      } else {
        WalkString(string, entry, length, entries);
      }
      if (string == out) {
        out += length;
      } else {
        if (space > 0) std::memcpy(out, string, space);
        out += space;
        d.PendingStart = uint16_t(string + space - d.Dictionary);
        d.PendingCount = uint16_t(length - space);
        goto suspend;
      }
    }
    if (next == limit) goto limit_reached;
  }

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
  firstValid = FirstFreeCode;
  LZW_SET_WIDTH();
  for (;;) {
    LZW_READ_CODE();
    if (code < 256) break;
    if (code == ClearCode) continue;
    if (code == EndCode) goto end_seen;
    goto broken;
  }
  entry = RootEntry(code);
  {
    const uint16_t position = LZW_POSITION(out);
    partial = PartialEntry(code, entry, position);
    StorePosition(entries, next, position);
  }
  selfCode = false;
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
  d.OutputCount = uint16_t(out - block);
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
  d.PreviousEntry = uint16_t(EntryLink(partial) / EntrySize);
  d.OutputPosition = out;
  d.OutputSpace = uint16_t(outEnd - out);
  d.OutputCount = uint16_t(out - block);
  d.StreamPosition = LZW_POSITION(out);
  return true;
}

#undef LZW_READ_CODE
#undef LZW_SET_WIDTH
#undef LZW_POSITION
#undef LZW_IN_BLOCK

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
    d.StreamPosition = uint16_t(d.StreamPosition + n);
    if (d.PendingCount > 0) return true;
  } else {
    if (d.EndSeen) return true;
    if (!StartStream(d)) return false;
  }
  return Run(d);
}
