#include "expand/lzw_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "expand/lzw_segments.h"

// Changing this safely: a decoder that writes one wrong byte installs a
// broken program and reports success. After any change, run the unit tests
// (tests/unit/lzw_decoder_test.cpp with its hand-made streams, whose
// blocks carry canary bytes on both sides, and tests/unit/lzw_libtiff_test.cpp,
// which compares libtiff's strips byte for byte with this decoder and with
// the plain reference decoder in tests/support, and
// tests/unit/lzw_segments_test.cpp, which decodes with the segments' helper
// of lzw_segments.h and without), then the differential fuzz target against
// libtiff and that reference decoder, together with the decoder's own
// target, whose blocks have exactly the sizes the decoder is told
// (scripts/fuzz.sh 600 lzw_differential lzw_decoder). A change to the
// fast run is measured against the code before it with
// bench/lzw_compare.sh: the compiler's layout of the run moves its speed by
// several per cent (docs/performance.md).

namespace {

// --- Entries (the layout is described at LzwDecoder in lzw_decoder.h) -----

constexpr unsigned LastShift = 8;
constexpr unsigned LinkShift = 16;
constexpr uint32_t LinkMask = 0xFFF;
constexpr uint32_t RepeatedFlag = uint32_t{1} << 31;
constexpr uint32_t FirstAndRepeated = 0xFF | RepeatedFlag;
constexpr unsigned MaxCapacity = 512u << MaxDictionaryExponent;
static_assert(MaxCapacity - 1 <= LinkMask, "every code fits a link");
// The positions lie this far below the words, whatever the capacity, so
// that one base address reaches both.
constexpr size_t PositionBytes = 2 * (MaxCapacity + 1);
static_assert(DictionaryBytesNeeded(MaxDictionaryExponent) ==
              (MaxCapacity - 256) + PositionBytes + 4 * MaxCapacity + 3);

// `words` is the address of entry 0's word.
inline uint16_t PositionOf(const uint8_t* words, size_t code) {
  uint16_t position;
  std::memcpy(&position, words - PositionBytes + 2 * code, 2);
  return position;
}
inline void SetPosition(uint8_t* words, size_t code, uint16_t position) {
  std::memcpy(words - PositionBytes + 2 * code, &position, 2);
}
inline uint32_t WordOf(const uint8_t* words, size_t code) {
  uint32_t word;
  std::memcpy(&word, words + 4 * code, 4);
  return word;
}
inline void SetWord(uint8_t* words, size_t code, uint32_t word) { std::memcpy(words + 4 * code, &word, 4); }
// One more than the distance to the next entry's position.
inline unsigned LengthOf(const uint8_t* words, size_t code) {
  return static_cast<unsigned>(static_cast<uint16_t>(PositionOf(words, code + 1) - PositionOf(words, code))) + 1;
}
constexpr unsigned FirstOf(uint32_t word) { return word & 0xFF; }
constexpr unsigned LastOf(uint32_t word) { return (word >> LastShift) & 0xFF; }
constexpr unsigned LinkOf(uint32_t word) { return (word >> LinkShift) & LinkMask; }
constexpr uint32_t RootWord(unsigned byte) { return byte | byte << LastShift | RepeatedFlag; }

// What the entry made after the string of `code` (whose word is `word`)
// holds before its last byte is known: the link to that string, and its
// first byte and flag.
constexpr uint32_t PartialEntry(unsigned code, uint32_t word) { return (word & FirstAndRepeated) | code << LinkShift; }

// How a new entry gets its flag, which tells that all the bytes of its
// string are equal:
//   ByRule   the flag of the string before stays only when the last byte
//            equals the first;
//   Kept     it stays: the last byte is known to be the first (a code that
//            names the entry being made);
//   Dropped  no flag, which is always safe (a flag only spares walking a
//            long string) and cheaper;
//   Computed ByRule without a branch, where bytes come often: the string
//            of a byte has the flag, and whether it stays is as
//            unpredictable as the data.
enum class Flag { ByRule, Kept, Dropped, Computed };

// Completes a partial entry with its last byte (the first byte of the
// string after it).
template <Flag Flag = Flag::ByRule>
constexpr uint32_t MadeEntry(uint32_t partial, unsigned last) {
  const uint32_t made = partial | last << LastShift;
  if constexpr (Flag == Flag::Kept) return made;
  if constexpr (Flag == Flag::Dropped) return made & ~RepeatedFlag;
  if constexpr (Flag == Flag::Computed) return made & ~(static_cast<uint32_t>(last != FirstOf(partial)) << 31);
  if (!(partial & RepeatedFlag)) [[likely]] {
    return made;  // most strings have no flag to lose
  }
  return last == FirstOf(partial) ? made : made & ~RepeatedFlag;
}

// Every entry is made here. Makes entry `next`: the string of `partial`
// plus the first byte of the string of `code` (word `word`) just decoded
// at stream position `at`, which becomes the position after the newest
// entry. The string of `code` then begins the next entry.
template <Flag Flag = Flag::ByRule>
[[gnu::always_inline]] inline void MakeEntry(uint8_t* words, size_t& next, uint32_t& partial, size_t code,
                                             uint32_t word, uint16_t at) {
  const uint32_t after = PartialEntry(static_cast<unsigned>(code), word);
  SetWord(words, next, MadeEntry<Flag>(partial, FirstOf(after)));
  SetPosition(words, next + 1, at);
  ++next;
  partial = after;
}

// The string of `code`, the first after a stream start or a clear code,
// decoded at stream position `at`: it makes no entry, and begins the next.
inline void StartEntries(uint8_t* words, size_t next, uint32_t& partial, unsigned code, uint16_t at) {
  SetPosition(words, next, at);
  partial = PartialEntry(code, RootWord(code));
}

// The words of entries 0 to 257 as every stream start lays them out (their
// positions are all 0).
constexpr std::array<uint32_t, FirstFreeCode> MakeRootWords() {
  std::array<uint32_t, FirstFreeCode> words{};
  for (unsigned byte = 0; byte < 256; ++byte) words[byte] = RootWord(byte);
  return words;
}
constexpr std::array<uint32_t, FirstFreeCode> RootWords = MakeRootWords();

// Writes the string of an entry (word `word`, `length` bytes) to dst back
// to front along the links, the first byte straight from the word.
inline void WalkString(uint8_t* dst, uint32_t word, unsigned length, const uint8_t* words) {
  dst[0] = static_cast<uint8_t>(FirstOf(word));
  for (uint8_t* p = dst + length - 1; p > dst; --p) {
    *p = static_cast<uint8_t>(LastOf(word));
    word = WordOf(words, LinkOf(word));
  }
}

// --- Bytes in 16-byte pieces -------------------------------------------------

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, 8);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// Copies 16 bytes; the ranges may overlap, all are read before any is
// written.
inline void Copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t chunk[16];
  std::memcpy(chunk, src, 16);
  std::memcpy(dst, chunk, 16);
}

// Long strings are written in pieces of PieceSize bytes, each four 16-byte
// moves, and the last piece may write up to PieceSize - 1 bytes beyond the
// string.
constexpr unsigned PieceSize = 64;

// Copies `length` bytes from src, which lies before dst, piece by piece.
// Every byte read that belongs to the string lies before dst and is never
// written, so the pieces may overlap the destination.
inline void CopyPieces(uint8_t* dst, const uint8_t* src, unsigned length) {
  for (unsigned done = 0; done < length; done += PieceSize) {
    for (unsigned i = 0; i < PieceSize; i += 16) Copy16(dst + done + i, src + done + i);
  }
}

// Fills `length` bytes piece by piece.
inline void FillPieces(uint8_t* dst, unsigned byte, unsigned length) {
  uint8_t chunk[16];
  std::memset(chunk, static_cast<int>(byte), 16);
  for (unsigned done = 0; done < length; done += PieceSize) {
    for (unsigned i = 0; i < PieceSize; i += 16) std::memcpy(dst + done + i, chunk, 16);
  }
}

// --- The fast run of codes ---------------------------------------------------

// The width of the codes read once the dictionary is full: the widest a
// valid stream has.
constexpr unsigned MaxCodeWidth = CodeWidth(MaxCapacity);
// The run takes its codes from a 64-bit window that one 8-byte load
// refills whenever fewer bits than a code are left: it reads up to
// WindowLoad bytes from where the next code starts, and a code of
// MaxCodeWidth bits moves that place by at most InputBytesPerCode bytes.
constexpr unsigned WindowLoad = 8;
constexpr unsigned InputBytesPerCode = 2;
static_assert(8 * InputBytesPerCode >= MaxCodeWidth, "a code takes at most InputBytesPerCode bytes");
static_assert(8 * (WindowLoad - 1) >= MaxCodeWidth, "one load gives the window the bits of a whole code");
// Strings of up to ShortString bytes are written as one 16-byte move, so
// the run keeps OutputBytesPerCode bytes of room for every code it may
// still read; a longer string is written in pieces only when it leaves
// room for its last piece and that much room for every code after it.
constexpr unsigned ShortString = 16;
constexpr unsigned OutputBytesPerCode = 16;
static_assert(OutputBytesPerCode >= ShortString && OutputBytesPerCode >= 16, "room for one 16-byte move");
static_assert(PieceSize % 16 == 0 && PieceSize >= OutputBytesPerCode);

// What a call of DecodeBlock works with and does not change.
struct Frame {
  uint8_t* Words;  // entry 0's word
  uint8_t* Block;  // the output block
  uint8_t* BlockEnd;
  uintptr_t Origin;   // the address of stream position 0 in the block's terms
  unsigned Capacity;  // C
  // The output of the call before (LzwDecoder::History).
  const uint8_t* History;
  uint16_t HistoryStart;
  unsigned HistoryCount;
  size_t HistoryEntries;
};

// The stream position, modulo 65,536, of the byte at `out` in the block.
[[gnu::always_inline]] inline uint16_t PositionAt(const Frame& f, const uint8_t* out) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(out) - f.Origin);
}

// Where the decoding stands. The general path keeps it in Run, and the
// fast run works on a copy of its own, which stays in registers.
struct Cursor {
  uint64_t Window;  // the next unread bits of the stream from bit 63 down
  unsigned Bits;    // how many of them are valid
  const uint8_t* In;
  const uint8_t* InEnd;  // the end of the bytes of the input block
  uint8_t* Out;
  size_t Next;        // NextCode
  size_t StopAt;      // the fast run ends when Next reaches it (set before each run)
  size_t FirstValid;  // entries from here on were made in this call: their strings lie in the block
  uint32_t Partial;   // the entry the next code completes, less its last byte
  bool AfterClear;    // the next code is the first after a stream start or a clear code
  unsigned Code;      // the code the fast run stopped at
  size_t RunCodes;    // codes the fast runs of this call took
  size_t RunBytes;    // bytes they wrote
  bool Starved;       // a worker's decoding needed more input than it has
};

// The fast run cuts its codes out of the window: FillWindow makes sure
// that it holds a whole code, PeekCode reads it and SkipCode moves past it.
template <unsigned Width>
[[gnu::always_inline]] inline void FillWindow(Cursor& c) {
  if (c.Bits < Width) {
    c.Window |= LoadBigEndian64(c.In) >> c.Bits;
    c.In += (63 - c.Bits) >> 3;
    c.Bits |= 56;
  }
}
template <unsigned Width>
[[gnu::always_inline]] inline size_t PeekCode(const Cursor& c) {
  return static_cast<size_t>(c.Window >> (64 - Width));
}
template <unsigned Width>
[[gnu::always_inline]] inline void SkipCode(Cursor& c) {
  c.Window <<= Width;
  c.Bits -= Width;
}

// The steps of the fast run, one for each kind of code. Each writes the
// string of `code` at Out and makes the entry that it completes, or, for a
// code that the general path must take, returns false and changes nothing.

// Every byte value at its own index, and 15 bytes more, so that a root
// code's string can be copied with the same 16-byte move as any other.
constexpr std::array<uint8_t, 256 + 16> MakeRootBytes() {
  std::array<uint8_t, 256 + 16> bytes{};
  for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}
constexpr std::array<uint8_t, 256 + 16> RootBytes = MakeRootBytes();

// Picks a or b by `pick_a` with masks rather than a jump: which one the
// code wants is as unpredictable as the data. (GCC 12 makes a jump of the
// plain `pick_a ? a : b` here, and of an even hint on it.)
[[gnu::always_inline]] inline const uint8_t* Choose(bool pick_a, const uint8_t* a, const uint8_t* b) {
  const uintptr_t mask = uintptr_t{0} - static_cast<uintptr_t>(pick_a);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the masks are the point
  return reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(a) & mask) |
                                          (reinterpret_cast<uintptr_t>(b) & ~mask));
}

// The common case in one step, with no branch on which kind of code it
// is: a byte, or an entry made in this call whose string has at most
// ShortString bytes. A root has position 0, as have 256 and its
// neighbour, so its length comes out as 1 from the same positions. It
// writes what Deliver writes for a byte and for such an entry, and makes
// the entry MakeEntry makes there (LzwDecoderRoundTrip.EncodedDataDecodesAtEveryBlockAndRefillSize,
// LzwLibtiff*, and the lzw_differential fuzz target against the reference
// decoder). Every code of the run's width has a position inside the
// dictionary block (past entry 4,096 the positions run on into the words,
// for the 13-bit codes of a dictionary of 4,096 entries), so the positions
// are read before the code is known to be one of these; the word only
// after.
[[gnu::always_inline]] inline bool PutShortString(Cursor& c, const Frame& f, size_t code) {
  const uint16_t start = PositionOf(f.Words, code);
  const unsigned length = static_cast<unsigned>(static_cast<uint16_t>(PositionOf(f.Words, code + 1) - start)) + 1;
  const bool root = code < 256;
  const bool fresh = (code < c.Next) & (code >= c.FirstValid);
  if (!((root | fresh) & (length <= ShortString))) return false;
  const uint16_t here = PositionAt(f, c.Out);
  Copy16(c.Out, Choose(root, RootBytes.data() + (code & 0xFF), c.Out - static_cast<uint16_t>(here - start)));
  MakeEntry<Flag::Computed>(f.Words, c.Next, c.Partial, code, WordOf(f.Words, code), here);
  c.Out += length;
  return true;
}

// A byte: no entry to read. The entry made keeps no flag.
[[gnu::always_inline]] inline void PutByte(Cursor& c, const Frame& f, size_t code) {
  const uint16_t at = PositionAt(f, c.Out);
  *c.Out++ = static_cast<uint8_t>(code);
  MakeEntry<Flag::Dropped>(f.Words, c.Next, c.Partial, code, RootWord(static_cast<uint8_t>(code)), at);
}

// For a string longer than ShortString: whether it leaves room for its
// last piece and the codes after it, at the price of fewer of them before
// StopAt.
[[gnu::always_inline]] inline bool MakeRoom(Cursor& c, const Frame& f, unsigned length) {
  const ptrdiff_t room = f.BlockEnd - c.Out - static_cast<ptrdiff_t>(length);
  if (room < static_cast<ptrdiff_t>(PieceSize)) return false;
  const size_t fits = c.Next + 1 + static_cast<size_t>(room) / OutputBytesPerCode;
  if (fits < c.StopAt) c.StopAt = fits;
  return true;
}

// An entry made in this call: its string lies before Out in the block.
[[gnu::always_inline]] inline bool PutNewString(Cursor& c, const Frame& f, size_t code) {
  const uint32_t word = WordOf(f.Words, code);
  const uint16_t start = PositionOf(f.Words, code);
  const unsigned length = static_cast<unsigned>(static_cast<uint16_t>(PositionOf(f.Words, code + 1) - start)) + 1;
  const uint16_t here = PositionAt(f, c.Out);
  const uint8_t* const source = c.Out - static_cast<uint16_t>(here - start);
  // The short strings make their entry on a path of their own, which
  // keeps their values in registers.
  if (length <= ShortString) [[likely]] {
    Copy16(c.Out, source);
    MakeEntry(f.Words, c.Next, c.Partial, code, word, here);
    c.Out += length;
    return true;
  }
  if (!MakeRoom(c, f, length)) return false;
  if (word & RepeatedFlag) {
    FillPieces(c.Out, FirstOf(word), length);
  } else {
    CopyPieces(c.Out, source, length);
  }
  MakeEntry(f.Words, c.Next, c.Partial, code, word, here);
  c.Out += length;
  return true;
}

// Where the string of an entry made in an earlier call came from.
enum class OldString { Copied, NotInHistory, NoRoom };

// The string of an entry made in the call before, copied from the history
// block when it lies wholly in it. The plain form is WalkString, which
// writes the same bytes (LzwDecoderHistory.* and the lzw_decoder fuzz
// target, which decodes with and without a history).
[[gnu::always_inline]] inline OldString CopyFromHistory(Cursor& c, const Frame& f, size_t code, unsigned length) {
  if (code < f.HistoryEntries) return OldString::NotInHistory;
  // Such an entry starts in the block of the call before, so the distance
  // is never taken modulo 65,536.
  const unsigned offset = static_cast<uint16_t>(PositionOf(f.Words, code) - f.HistoryStart);
  if (offset + length > f.HistoryCount) return OldString::NotInHistory;
  if (length <= ShortString) {
    Copy16(c.Out, f.History + offset);
  } else if (!MakeRoom(c, f, length)) {
    return OldString::NoRoom;
  } else {
    CopyPieces(c.Out, f.History + offset, length);
  }
  return OldString::Copied;
}

// An entry made in an earlier call: from the history, along the links, or
// with one fill.
[[gnu::always_inline]] inline bool PutOldString(Cursor& c, const Frame& f, size_t code) {
  const uint32_t word = WordOf(f.Words, code);
  const unsigned length = LengthOf(f.Words, code);
  // A long run of one byte is filled, which is cheaper than a copy.
  const bool fill = length > ShortString && (word & RepeatedFlag);
  const OldString copied = fill ? OldString::NotInHistory : CopyFromHistory(c, f, code, length);
  if (copied == OldString::NoRoom) return false;
  if (copied == OldString::NotInHistory) {
    // The first and the last branch walk alike on purpose: a short string
    // at once, a long one that is no run only after the room check.
    // NOLINTNEXTLINE(bugprone-branch-clone)
    if (length <= ShortString) {
      WalkString(c.Out, word, length, f.Words);
    } else if (!MakeRoom(c, f, length)) {
      return false;
    } else if (fill) {
      FillPieces(c.Out, FirstOf(word), length);
    } else {
      WalkString(c.Out, word, length, f.Words);
    }
  }
  MakeEntry(f.Words, c.Next, c.Partial, code, word, PositionAt(f, c.Out));
  c.Out += length;
  return true;
}

// A run of one byte, from a code naming the entry being made (word
// `word`, `length` bytes, at position `here`): while the codes go on
// naming the entry being made, every string is the one before and one
// byte more.
template <unsigned Width>
[[gnu::always_inline]] inline bool PutRepeatedRun(Cursor& c, const Frame& f, size_t code, uint32_t word,
                                                  unsigned length, uint16_t here) {
  // The room a string and the code after it need, summed in unsigned: a
  // string is at most 4,096 bytes, so the sum cannot wrap.
  if (f.BlockEnd - c.Out < static_cast<ptrdiff_t>(unsigned{length + OutputBytesPerCode})) return false;
  const unsigned first = FirstOf(word);
  size_t named = code;
  for (;;) {
    std::memset(c.Out, static_cast<int>(first), length);
    MakeEntry<Flag::Kept>(f.Words, c.Next, c.Partial, named, word, here);
    c.Out += length;
    here = static_cast<uint16_t>(here + length);
    word = MadeEntry<Flag::Kept>(c.Partial, first);
    ++length;
    if (c.Next == c.StopAt || f.BlockEnd - c.Out < static_cast<ptrdiff_t>(unsigned{length + OutputBytesPerCode})) break;
    FillWindow<Width>(c);
    named = PeekCode<Width>(c);
    if (named != c.Next) break;
    SkipCode<Width>(c);
  }
  // Back to room for every code still planned.
  const size_t fits = c.Next + static_cast<size_t>(f.BlockEnd - c.Out) / OutputBytesPerCode;
  if (fits < c.StopAt) c.StopAt = fits;
  return true;
}

// The entry being made: the string before plus its own first byte, when
// that string lies in the block.
template <unsigned Width>
[[gnu::always_inline]] inline bool PutNamedString(Cursor& c, const Frame& f, size_t code) {
  const uint16_t here = PositionAt(f, c.Out);
  const unsigned before = static_cast<uint16_t>(here - PositionOf(f.Words, code));
  if (before > static_cast<size_t>(c.Out - f.Block)) [[unlikely]]
    return false;
  const unsigned first = FirstOf(c.Partial);
  const uint32_t word = MadeEntry<Flag::Kept>(c.Partial, first);
  const unsigned length = before + 1;
  if (length <= ShortString) {
    Copy16(c.Out, c.Out - before);
    c.Out[before] = static_cast<uint8_t>(first);
  } else if (word & RepeatedFlag) {
    return PutRepeatedRun<Width>(c, f, code, word, length, here);
  } else if (!MakeRoom(c, f, length)) {
    return false;
  } else {
    CopyPieces(c.Out, c.Out - before, before);
    c.Out[before] = static_cast<uint8_t>(first);
  }
  MakeEntry<Flag::Kept>(f.Words, c.Next, c.Partial, code, word, here);
  c.Out += length;
  return true;
}

// Decodes codes of Width bits until Next reaches StopAt, or until a code
// that the general path must take: a clear or end code, a code above Next,
// a string that does not leave the room the run keeps, or one that names
// the entry being made while the string before it lies in an earlier
// block. That code is left in Code (true then). The caller makes sure that
// the input holds WindowLoad bytes beyond InputBytesPerCode bytes for each
// code up to StopAt, that the output block has OutputBytesPerCode bytes of
// room for each of them and that the width does not change before StopAt.
// The width is a template argument, so that a code is cut out of the
// window with constant shifts, and the run is a function of its own, with
// its steps inlined, so that its state stays in registers.
//
// Two loops, which write the same bytes and make the same entries: with
// Mixed, bytes and short strings of this call go through one step with no
// branch on which they are (PutShortString); without, a byte has a step of
// its own, which costs half the instructions but a mispredicted branch
// wherever bytes and strings alternate unpredictably. RunFast chooses.
template <unsigned Width, bool Mixed>
[[gnu::noinline]] bool FastRun(Cursor& cursor, const Frame& frame) {
  Cursor c = cursor;
  const Frame f = frame;
  while (c.Next != c.StopAt) {
    FillWindow<Width>(c);
    const size_t code = PeekCode<Width>(c);
    SkipCode<Width>(c);
    if constexpr (Mixed) {
      if (PutShortString(c, f, code)) [[likely]]
        continue;
    } else if (__builtin_expect_with_probability(code < 256, 1, 0.5)) {
      // Bytes and strings are both common (bytes are 8 % of the codes of
      // text, 97 % of those of random data): an even hint keeps the string
      // paths from being laid out behind the byte's, which costs text more
      // than it gains random data.
      PutByte(c, f, code);
      continue;
    }
    bool put;
    if (code < c.Next && code >= c.FirstValid) {
      put = PutNewString(c, f, code);
    } else if (code == c.Next) {
      put = PutNamedString<Width>(c, f, code);
    } else if (code < c.Next && code >= FirstFreeCode) {
      put = PutOldString(c, f, code);
    } else {
      put = false;  // 256, 257 or above Next
    }
    if (!put) {
      cursor.Code = static_cast<unsigned>(code);
      break;
    }
  }
  // Only what the run changes goes back, so that it keeps no registers
  // for the rest of the cursor.
  cursor.Window = c.Window;
  cursor.Bits = c.Bits;
  cursor.In = c.In;
  cursor.Out = c.Out;
  cursor.Next = c.Next;
  cursor.Partial = c.Partial;
  return c.Next != c.StopAt;
}

template <bool Mixed>
bool RunFastAtWidth(unsigned width, Cursor& c, const Frame& f) {
  switch (width) {
    case 9: return FastRun<9, Mixed>(c, f);
    case 10: return FastRun<10, Mixed>(c, f);
    case 11: return FastRun<11, Mixed>(c, f);
    case 12: return FastRun<12, Mixed>(c, f);
    default: return FastRun<13, Mixed>(c, f);
  }
}

// Runs the fast run, mixed where the runs of this call so far gave 1.25
// to 3 bytes a code: there bytes and strings alternate unpredictably
// (photographs, executables), while nearly all bytes (noise, packed data)
// or nearly all strings (text) keep the branch predictable.
bool RunFast(unsigned width, Cursor& c, const Frame& f) {
  const size_t next = c.Next;
  const uint8_t* const out = c.Out;
  const bool mixed = 4 * c.RunBytes >= 5 * c.RunCodes && c.RunBytes <= 3 * c.RunCodes;
  const bool stopped = mixed ? RunFastAtWidth<true>(width, c, f) : RunFastAtWidth<false>(width, c, f);
  c.RunCodes += c.Next - next;
  c.RunBytes += static_cast<size_t>(c.Out - out);
  return stopped;
}
static_assert(MaxCodeWidth == 13, "RunFast has a case for every width");

// --- The general path --------------------------------------------------------

bool StartStream(LzwDecoder& d) {
  if (d.DictionaryExponent > MaxDictionaryExponent) return false;
  const unsigned capacity = 512u << d.DictionaryExponent;

  // The decode stack first, then the positions, then the words on the
  // next address divisible by 4.
  const uintptr_t after_positions = reinterpret_cast<uintptr_t>(d.Dictionary) + (capacity - 256) + PositionBytes;
  d.EntryBase = d.Dictionary + (capacity - 256) + PositionBytes + ((4 - after_positions % 4) % 4);
  d.FreeEntryBase = d.EntryBase + 4 * FirstFreeCode;
  d.FreeEntryCount = static_cast<uint16_t>(capacity - FirstFreeCode);
  std::memcpy(d.EntryBase, RootWords.data(), sizeof RootWords);
  std::memset(d.EntryBase - PositionBytes, 0, 2 * FirstFreeCode);

  d.InputPosition = d.InputBlock;
  d.InputLeft = d.InputCount;
  d.ReservoirCount = 0;
  d.ReservoirBits = 0;
  d.NextCode = FirstFreeCode;
  d.PreviousEntry = NoEntry;
  d.StreamPosition = 0;
  d.HistoryCount = 0;
  if (d.Segments != nullptr) RetireSegments(*d.Segments);
  return true;
}

// WidthEnds[w], for every width w of the table but 16, is the first
// NextCode read with a wider code: where the table's next row of another
// width starts (row r of CodeWidthTable starts at NextCode (r << 9) - 1).
constexpr std::array<uint16_t, 16> MakeWidthEnds() {
  std::array<uint16_t, 16> ends{};
  for (unsigned row = 1; row < CodeWidthTable.size(); ++row) {
    if (CodeWidthTable[row] != CodeWidthTable[row - 1])
      ends[CodeWidthTable[row - 1]] = static_cast<uint16_t>((row << 9) - 1);
  }
  return ends;
}
constexpr std::array<uint16_t, 16> WidthEnds = MakeWidthEnds();

// The next free code at which codes of `width` bits end: where the width
// grows, or where the dictionary is full.
constexpr unsigned WidthLimit(unsigned width, unsigned capacity) {
  return WidthEnds[width] < capacity ? WidthEnds[width] : capacity;
}
constexpr bool WidthLimitsFollowTheTable() {
  for (unsigned width = 9; width < MaxCodeWidth; ++width) {
    const unsigned end = WidthLimit(width, MaxCapacity);
    if (CodeWidth(end - 1) != width || CodeWidth(end) != width + 1) return false;
  }
  return WidthLimit(MaxCodeWidth, MaxCapacity) == MaxCapacity;
}
static_assert(WidthLimitsFollowTheTable(), "every width ends where the table widens it, the widest at the capacity");

// Cleared: a worker's decoding (SegmentOnly) has read its clear code;
// Starved: it has used up its input before a code.
enum class Step { GoOn, BlockFull, End, Failed, Cleared, Starved };

Frame FrameOf(const LzwDecoder& d) {
  uint8_t* const block = d.OutputBlock;
  const uint16_t block_position = static_cast<uint16_t>(d.StreamPosition - (d.OutputPosition - block));
  return Frame{d.EntryBase,
               block,
               block + d.OutputBlockSize,
               reinterpret_cast<uintptr_t>(block) - block_position,
               static_cast<unsigned>(d.FreeEntryCount) + FirstFreeCode,
               d.History,
               d.HistoryStart,
               d.HistoryCount,
               d.HistoryEntries};
}

// Keeps a copy of this call's output in the history block, where there is
// one that fits, for the entries this call made: from the start of the
// first of them (it and every later one start in this block) to the end.
// Not where the fast runs wrote more than LongStrings bytes a code: long
// runs of one byte, which are filled, not copied, and whose copy would
// cost more than their decoding.
constexpr size_t LongStrings = 64;
void KeepHistory(LzwDecoder& d, const Cursor& c, const Frame& f) {
  d.HistoryCount = 0;
  if (d.History == nullptr || d.OutputBlockSize > MaxHistoryBlockSize ||
      d.HistorySize < DecoderHistoryBytes(d.OutputBlockSize) || c.FirstValid > c.Next ||
      c.RunBytes > LongStrings * c.RunCodes) {
    return;  // no history, no entry made in this call, or long runs
  }
  const size_t count = static_cast<size_t>(c.Out - f.Block);
  const uint16_t block_start = PositionAt(f, f.Block);
  size_t from = static_cast<uint16_t>(PositionOf(f.Words, c.FirstValid) - block_start);
  if (from > count) from = 0;
  std::memcpy(d.History, f.Block + from, count - from);
  d.HistoryStart = static_cast<uint16_t>(block_start + from);
  d.HistoryCount = static_cast<uint16_t>(count - from);
  d.HistoryEntries = static_cast<uint16_t>(c.FirstValid);
}

// The cursor as the record left it. Whole bytes get into the window only
// from the current input block: a code that needed a refill leaves fewer
// than 8 bits behind. Below the valid bits the window holds zeros or the
// true bits of the bytes at In.
Cursor CursorOf(const LzwDecoder& d, const Frame& f) {
  Cursor c{};
  c.Bits = d.ReservoirCount & 7;
  if (c.Bits > 0) c.Window = static_cast<uint64_t>(d.ReservoirBits & ((1u << c.Bits) - 1)) << (64 - c.Bits);
  c.In = d.InputPosition;
  c.InEnd = c.In + d.InputLeft;
  c.Out = d.OutputPosition;
  c.Next = d.NextCode;
  c.FirstValid = c.Next + 1;
  c.AfterClear = d.PreviousEntry == NoEntry;
  if (!c.AfterClear) c.Partial = PartialEntry(d.PreviousEntry, WordOf(f.Words, d.PreviousEntry));
  return c;
}

// Puts the cursor back into the record when the call returns.
void Leave(LzwDecoder& d, Cursor& c, const Frame& f, Step step) {
  if (step == Step::Failed) {
    // Leave a state that starts afresh, inside the blocks, if called again.
    d.PendingCount = 0;
    d.SegmentLeft = 0;
    d.EndSeen = false;
  } else {
    if (step == Step::End) {
      d.EndSeen = true;
      d.PendingCount = 0;
    } else {
      KeepHistory(d, c, f);
    }
    // Whole bytes still in the window go back to the input block they
    // came from; the reservoir keeps the rest of a partly used byte.
    c.In -= c.Bits >> 3;
    c.Bits &= 7;
    d.ReservoirCount = static_cast<uint8_t>(c.Bits);
    d.ReservoirBits = c.Bits > 0 ? static_cast<uint8_t>(c.Window >> (64 - c.Bits)) : uint8_t{0};
    d.NextCode = static_cast<uint16_t>(c.Next);
    d.PreviousEntry = c.AfterClear ? NoEntry : static_cast<uint16_t>(LinkOf(c.Partial));
    d.StreamPosition = PositionAt(f, c.Out);
  }
  d.InputPosition = const_cast<uint8_t*>(c.In);
  d.InputLeft = static_cast<uint16_t>(c.InEnd - c.In);
  d.OutputPosition = c.Out;
  d.OutputSpace = static_cast<uint16_t>(f.BlockEnd - c.Out);
  d.OutputCount = static_cast<uint16_t>(c.Out - f.Block);
}

// Refills the input block once the cursor has used it up; false when the
// refill fails or gives no bytes. The segments' helper scans each new
// block; at_segment_start tells it that the decoder takes a segment that
// starts where it stands.
bool RefillCursor(LzwDecoder& d, Cursor& c, bool at_segment_start) {
  c.Starved = d.Refill == nullptr && d.SegmentOnly;
  if (d.Refill == nullptr || !d.Refill(d)) return false;
  c.In = d.InputBlock;
  c.InEnd = c.In + d.InputCount;
  if (c.In == c.InEnd) return false;
  if (d.Segments != nullptr) {
    const unsigned capacity = 512u << d.DictionaryExponent;
    ScanSegments(*d.Segments, d.InputBlock, d.InputCount,
                 SegmentScanFrom{c.Window, c.Bits, static_cast<unsigned>(c.Next), c.AfterClear, at_segment_start,
                                 capacity, d.DictionaryExponent});
  }
  return true;
}

// Reads a code of `width` bits in the general path; false when the refill
// fails or gives no bytes.
[[gnu::always_inline]] inline bool ReadCode(LzwDecoder& d, Cursor& c, unsigned width, unsigned& code) {
  if (c.Bits < width) {
    if (c.InEnd - c.In >= static_cast<ptrdiff_t>(WindowLoad)) {
      c.Window |= LoadBigEndian64(c.In) >> c.Bits;
      const unsigned taken = (63 - c.Bits) >> 3;
      c.In += taken;
      c.Bits += 8 * taken;
    } else {
      do {
        if (c.In == c.InEnd && !RefillCursor(d, c, false)) return false;
        c.Window |= static_cast<uint64_t>(*c.In++) << (56 - c.Bits);
        c.Bits += 8;
      } while (c.Bits < width);
    }
  }
  // width is 9 to 13, from CodeWidthTable, which the analyzer does not
  // read: it takes width for 0 and this shift for one by 64.
  // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
  code = static_cast<unsigned>(c.Window >> (64 - width));
  c.Window <<= width;
  c.Bits -= width;
  return true;
}

// Writes the string of `code` (word `word`, `length` bytes) to Out, or
// when it does not fit, to the decode stack and as much of it to Out as
// fits; false then, with the rest pending. `named` tells that the code
// named the entry made for it.
[[gnu::always_inline]] inline bool Deliver(LzwDecoder& d, Cursor& c, const Frame& f, unsigned code, uint32_t word,
                                           unsigned length, bool named) {
  const size_t space = static_cast<size_t>(f.BlockEnd - c.Out);
  uint8_t* const stack_top = f.Words - PositionBytes;
  uint8_t* const string = length <= space ? c.Out : stack_top - length;
  if (code < 256) {
    string[0] = static_cast<uint8_t>(code);
  } else if ((word & RepeatedFlag) && length > ShortString) {
    std::memset(string, static_cast<int>(FirstOf(word)), length);
  } else if (code >= c.FirstValid) {
    const uint8_t* const source = f.Block + static_cast<uint16_t>(PositionOf(f.Words, code) - PositionAt(f, f.Block));
    // A code naming the entry made for it ends one byte short of the
    // place where its own last byte goes.
    const unsigned copied = named ? length - 1 : length;
    std::memcpy(string, source, copied);
    if (named) string[length - 1] = static_cast<uint8_t>(FirstOf(word));
  } else {
    WalkString(string, word, length, f.Words);
  }
  if (string == c.Out) {
    c.Out += length;
    return true;
  }
  std::memcpy(c.Out, string, space);
  c.Out += space;
  d.PendingStart = static_cast<uint16_t>(string + space - d.Dictionary);
  d.PendingCount = static_cast<uint16_t>(length - space);
  return false;
}

// The bit of the input block where the cursor stands, counted as the
// segments' copy of the block counts them.
size_t SegmentBitAt(const LzwDecoder& d, const Cursor& c) {
  return SegmentBitsBeforeBlock + 8 * static_cast<size_t>(c.In - d.InputBlock) - c.Bits;
}

// Puts the cursor at such a bit, with nothing in the window beyond the
// rest of its byte.
void MoveCursorTo(const LzwDecoder& d, Cursor& c, size_t bit) {
  c.In = d.InputBlock + (bit / 8 - SegmentBitsBeforeBlock / 8);
  c.Window = 0;
  c.Bits = 0;
  if (const unsigned used = bit % 8; used > 0) {
    c.Window = static_cast<uint64_t>(*c.In++) << (56 + used);
    c.Bits = 8 - used;
  }
}

// Hands out as many of the segment's bytes as fit; the rest is pending.
bool DeliverSegment(LzwDecoder& d, Cursor& c, const Frame& f, const uint8_t* bytes, size_t count) {
  const size_t space = static_cast<size_t>(f.BlockEnd - c.Out);
  const size_t n = count < space ? count : space;
  std::memcpy(c.Out, bytes, n);
  c.Out += n;
  if (n == count) return true;
  d.SegmentBytes = bytes + n;
  d.SegmentLeft = static_cast<uint32_t>(count - n);
  return false;
}

// Takes over the dictionary of a segment that a worker decoded up to the
// end of the input block: its entries, with their positions moved from the
// worker's output to where the segment starts in the stream (`at`), its
// next free code and its last string. The dictionary then stands as if
// this decoder had decoded the segment's codes itself.
void TakeDictionary(Cursor& c, const Frame& f, const TakenSegment& segment, uint16_t at) {
  const size_t next = segment.Next;
  std::memcpy(f.Words + 4 * FirstFreeCode, segment.Words + 4 * FirstFreeCode, 4 * (next - FirstFreeCode));
  for (size_t code = FirstFreeCode; code <= next; ++code) {
    SetPosition(f.Words, code, static_cast<uint16_t>(PositionOf(segment.Words, code) + at));
  }
  c.Next = next;
  c.AfterClear = segment.Previous == NoEntry;
  if (!c.AfterClear) c.Partial = PartialEntry(segment.Previous, WordOf(f.Words, segment.Previous));
}

// Right after a clear code (or at the stream start): the codes up to the
// next clear code as a worker decoded them, when one did, in place of
// decoding them here (true in `taken`). The stream then stands after that
// clear code, as it would after decoding them: the state a clear code
// leaves; or, for the segment that runs on past the input block, before
// its first code not wholly in the block, with the worker's dictionary.
// A used-up input block is refilled first, as reading the next code would
// do at once, so that a segment at the start of the next block is taken
// too. Guarded by LzwSegments.* (tests/unit/lzw_segments_test.cpp) and the
// lzw_differential fuzz target, which decode with the segments' path and
// without.
Step TakeSegment(LzwDecoder& d, Cursor& c, const Frame& f, bool& taken) {
  taken = false;
  if (c.In == c.InEnd && c.Bits < CodeWidth(static_cast<unsigned>(c.Next)) && !RefillCursor(d, c, true)) {
    return Step::Failed;
  }
  TakenSegment segment{};
  if (!TakeSegment(*d.Segments, SegmentBitAt(d, c), segment)) return Step::GoOn;
  taken = true;
  if (segment.PastBlock) TakeDictionary(c, f, segment, PositionAt(f, c.Out));
  MoveCursorTo(d, c, segment.EndBit);
  // Its entries' strings start in this block (those of a clear code
  // afterwards too).
  c.FirstValid = FirstFreeCode;
  if (DeliverSegment(d, c, f, segment.Bytes, segment.Count)) return Step::GoOn;
  if (!segment.PastBlock) c.FirstValid = c.Next + 1;  // no entry of this call is left: no history
  return Step::BlockFull;
}

// After a clear code: a worker's decoding ends there, any other goes on.
Step Cleared(const LzwDecoder& d) { return d.SegmentOnly ? Step::Cleared : Step::GoOn; }

// The first code after a stream start or a clear code makes no entry and
// must be a byte (or another clear code, or the end).
Step TakeFirstCode(LzwDecoder& d, Cursor& c, const Frame& f) {
  if (d.Segments != nullptr) {
    bool taken = false;
    const Step step = TakeSegment(d, c, f, taken);
    if (taken || step == Step::Failed) return step;
  }
  unsigned code;
  if (!ReadCode(d, c, CodeWidth(static_cast<unsigned>(c.Next)), code)) return Step::Failed;
  if (code == ClearCode) return Cleared(d);
  if (code == EndCode) return Step::End;
  if (code > 255) return Step::Failed;
  c.AfterClear = false;
  StartEntries(f.Words, c.Next, c.Partial, code, PositionAt(f, c.Out));
  return Deliver(d, c, f, code, RootWord(code), 1, false) ? Step::GoOn : Step::BlockFull;
}

// A code after the first: a clear code, the end code, or a string, which
// makes an entry.
Step TakeCode(LzwDecoder& d, Cursor& c, const Frame& f, unsigned code) {
  if (code == ClearCode) {
    c.Next = FirstFreeCode;
    c.FirstValid = FirstFreeCode;
    c.AfterClear = true;
    return Cleared(d);
  }
  if (code == EndCode) return Step::End;
  // A code above Next is not in the dictionary; Next itself names the
  // entry about to be made: the previous string plus its own first byte.
  if (code > c.Next) return Step::Failed;
  const bool named = code == c.Next;
  const uint32_t word = named ? MadeEntry<Flag::Kept>(c.Partial, FirstOf(c.Partial)) : WordOf(f.Words, code);
  MakeEntry(f.Words, c.Next, c.Partial, code, word, PositionAt(f, c.Out));
  return Deliver(d, c, f, code, word, LengthOf(f.Words, code), named) ? Step::GoOn : Step::BlockFull;
}

// How many codes the fast run may take from here: as many as the input,
// the room and the width allow.
size_t RunLength(const Cursor& c, const Frame& f, unsigned width) {
  const size_t input_left = static_cast<size_t>(c.InEnd - c.In);
  const size_t by_width = WidthLimit(width, f.Capacity) - c.Next;
  const size_t by_input = input_left > WindowLoad ? (input_left - WindowLoad) / InputBytesPerCode : 0;
  const size_t by_room = static_cast<size_t>(f.BlockEnd - c.Out) / OutputBytesPerCode;
  return std::min({by_width, by_input, by_room});
}

// The codes after the first: as many as the fast run takes, then one here.
Step TakeCodes(LzwDecoder& d, Cursor& c, const Frame& f) {
  const unsigned width = CodeWidth(static_cast<unsigned>(c.Next));
  unsigned code = 0;
  if (c.Next == f.Capacity) {
    // Every entry is taken: only a clear code or the end code may follow.
    if (!ReadCode(d, c, width, code) || (code != ClearCode && code != EndCode)) return Step::Failed;
  } else if (const size_t run = RunLength(c, f, width); run > 0) {
    c.StopAt = c.Next + run;
    if (!RunFast(width, c, f)) return Step::GoOn;
    code = c.Code;
  } else if (!ReadCode(d, c, width, code)) {
    return Step::Failed;
  }
  return TakeCode(d, c, f, code);
}

// Decodes codes into the output block until it is full in the middle of a
// string, the end code comes, or the stream fails. The cursor lives here
// and goes back into the record whenever the call returns.
Step Run(LzwDecoder& d) {
  const Frame f = FrameOf(d);
  Cursor c = CursorOf(d, f);
  Step step = Step::GoOn;
  while (step == Step::GoOn) step = c.AfterClear ? TakeFirstCode(d, c, f) : TakeCodes(d, c, f);
  // Bits of a code that could not be read yet are still in the window.
  if (step == Step::Failed && c.Starved) step = Step::Starved;
  Leave(d, c, f, step);
  return step;
}

// Delivers what the call before left pending, from the start of the
// output block: the rest of a string from the decode stack, or of a
// segment a worker decoded. True when all of it went out.
bool DeliverPending(LzwDecoder& d) {
  const bool string = d.PendingCount > 0;
  const size_t left = string ? d.PendingCount : d.SegmentLeft;
  const uint16_t n = static_cast<uint16_t>(left < d.OutputSpace ? left : d.OutputSpace);
  if (n > 0) std::memcpy(d.OutputPosition, string ? d.Dictionary + d.PendingStart : d.SegmentBytes, n);
  if (string) {
    d.PendingStart = static_cast<uint16_t>(d.PendingStart + n);
    d.PendingCount = static_cast<uint16_t>(d.PendingCount - n);
  } else {
    d.SegmentBytes += n;
    d.SegmentLeft -= n;
  }
  d.OutputPosition += n;
  d.OutputSpace = static_cast<uint16_t>(d.OutputSpace - n);
  d.OutputCount = n;
  d.StreamPosition = static_cast<uint16_t>(d.StreamPosition + n);
  return n == left;
}

}  // namespace

void SetDecoderParameters(LzwDecoder& decoder, uint8_t* input_block, LzwRefill refill, void* refill_context,
                          uint8_t* output_block, uint16_t output_block_size, uint8_t* dictionary,
                          uint16_t dictionary_exponent) {
  decoder.InputBlock = input_block;
  decoder.InputCount = 0;
  decoder.Refill = refill;
  decoder.RefillContext = refill_context;
  decoder.OutputBlock = output_block;
  decoder.OutputBlockSize = output_block_size;
  decoder.OutputCount = 0;
  decoder.Dictionary = dictionary;
  decoder.DictionaryExponent = dictionary_exponent;
}

void SetDecoderHistory(LzwDecoder& decoder, uint8_t* history, size_t size) {
  decoder.History = history;
  decoder.HistorySize = history == nullptr ? 0 : size;
  decoder.HistoryCount = 0;
}

void ResetDecoder(LzwDecoder& decoder) {
  decoder.PendingCount = 0;
  decoder.SegmentLeft = 0;
  decoder.EndSeen = false;
  if (decoder.Segments != nullptr) RetireSegments(*decoder.Segments);
}

bool DecodeBlock(LzwDecoder& d) {
  d.OutputPosition = d.OutputBlock;
  d.OutputSpace = d.OutputBlockSize;
  d.OutputCount = 0;

  if (d.PendingCount > 0 || d.SegmentLeft > 0) {
    if (!DeliverPending(d)) {
      d.HistoryCount = 0;  // this call made no entry
      return true;
    }
  } else {
    if (d.EndSeen) return true;
    if (!StartStream(d)) return false;
  }
  return Run(d) != Step::Failed;
}

SegmentStop DecodeSegment(LzwDecoder& d, unsigned first_bit, size_t& end_bit) {
  d.PendingCount = 0;
  d.SegmentLeft = 0;
  d.EndSeen = false;
  d.SegmentOnly = true;
  if (!StartStream(d) || d.InputCount == 0) return SegmentStop::Neither;
  if (first_bit > 0) {
    d.ReservoirCount = static_cast<uint8_t>(8 - first_bit);
    d.ReservoirBits = static_cast<uint8_t>(d.InputBlock[0] & ((1u << d.ReservoirCount) - 1));
    ++d.InputPosition;
    --d.InputLeft;
  }
  d.OutputPosition = d.OutputBlock;
  d.OutputSpace = d.OutputBlockSize;
  d.OutputCount = 0;
  const Step step = Run(d);
  if (step != Step::Cleared && step != Step::Starved) return SegmentStop::Neither;
  end_bit = 8 * static_cast<size_t>(d.InputPosition - d.InputBlock) - d.ReservoirCount;
  return step == Step::Cleared ? SegmentStop::AtClear : SegmentStop::AtInputEnd;
}
