// Resumable decoder for the LZW code streams inside the distribution
// archives (the TIFF 6.0 LZW flavour: codes written most significant bit
// first, clear code 256, end code 257, early code-width change).
//
// The decoder never allocates memory, and it never reads or writes outside
// the input block, the output block and the dictionary block that its user
// supplies (and the history block and the segments' helper, where it is
// given them), nor loops without end, whatever bytes the code stream holds.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

constexpr uint16_t ClearCode = 256;
constexpr uint16_t EndCode = 257;
constexpr uint16_t FirstFreeCode = 258;

// Marks "no entry" in PreviousEntry.
constexpr uint16_t NoEntry = 0xFFFF;

// The width of the codes, by the next free code at the moment a code is
// read: the bit length of NextCode + 1, but at least 9 bits. TIFF widens
// one code early: the code read while 511 is the next free code is already
// 10 bits wide. All 512 values of NextCode + 1 in a row of the table have
// the same bit length, so CodeWidthTable[(NextCode + 1) >> 9] is the width
// for every NextCode below 65,535. The table is the rule; everything else
// that knows a width is worked out from it.
constexpr std::array<uint8_t, 128> MakeCodeWidthTable() {
  std::array<uint8_t, 128> table{};
  for (unsigned row = 0; row < table.size(); ++row) {
    const unsigned width = static_cast<unsigned>(std::bit_width((row << 9) | 511));
    table[row] = static_cast<uint8_t>(width < 9 ? 9 : width);
  }
  return table;
}
inline constexpr std::array<uint8_t, 128> CodeWidthTable = MakeCodeWidthTable();

// The width of a code read while the next free code is `next` (below
// 65,535), from the table.
constexpr unsigned CodeWidth(unsigned next) { return CodeWidthTable[(next + 1) >> 9]; }

// Largest dictionary exponent the decoder accepts: 512 << 3 = 4,096
// entries, so that every code fits the 12-bit link of an entry.
constexpr uint16_t MaxDictionaryExponent = 3;

// Bytes the dictionary block must hold for a given exponent e, with
// C = 512 << e entries: the decode stack (C - 256 bytes), the positions of
// entries 0 to 4,096 (8,194 bytes, whatever C is), up to 3 bytes to put the
// words on an address divisible by 4, and C words of 4 bytes (see the
// layout below). 28,421 bytes for e = 3.
constexpr size_t DictionaryBytesNeeded(uint16_t exponent) {
  return (size_t{512} << exponent) - 256 + 2 * ((size_t{512} << MaxDictionaryExponent) + 1) + 3 +
         4 * (size_t{512} << exponent);
}

// Bytes a history block needs beside an output block of the given size:
// the block's bytes and room for the last 64-byte piece of a string read
// from them.
constexpr size_t DecoderHistoryBytes(uint16_t output_block_size) { return size_t{output_block_size} + 63; }
// Output blocks up to this size can have a history: the positions of the
// strings in it are told apart modulo 65,536.
constexpr uint16_t MaxHistoryBlockSize = 32767;

struct LzwDecoder;
struct LzwSegments;  // expand/lzw_segments.h

// Places the next compressed bytes at the start of InputBlock and sets
// InputCount to their number (0: no more bytes). Returns false when the
// bytes could not be had. Must not call DecodeBlock or ResetDecoder.
using LzwRefill = bool (*)(LzwDecoder& decoder);

// The decoder record.
//
// Code space: 0 to 255 are the single bytes, 256 clears the dictionary, 257
// ends the stream, and 258 up to C - 1 are the dictionary entries made while
// decoding, one for each code read after the first code that follows a
// stream start or a clear code. C = 512 << DictionaryExponent.
//
// Dictionary block, laid out at every stream start:
//   DecodeStack  the first C - 256 bytes; a string that does not fit into
//                the output block is assembled here and delivered from here
//                over the following calls.
//   positions    16 bits for each of the entries 0 to 4,096, entry n at 2 n
//                bytes: where the entry's string starts in the decoded
//                stream, counted modulo 65,536.
//   words        from EntryBase (8,194 bytes above the positions, on an
//                address divisible by 4), 32 bits for each of the C entries,
//                entry n at 4 n bytes: the string's first byte (bits 0-7),
//                its last byte (8-15), the code of the string less its last
//                byte (16-27, the link), and in bit 31 a flag that all the
//                string's bytes are equal.
// The roots 0 to 255 and the codes 256 and 257 hold position 0. An entry's
// string is one byte longer than the distance from its position to the
// next entry's position: the string of entry N is the string decoded just
// before the one at N + 1's position, plus that one's first byte; the
// position after the newest entry is that of the string decoded last.
// Strings decoded in the current call still lie in the output block at
// their positions, so an entry made in this call is copied from there; an
// entry of the call before from the history block, where there is one;
// older entries are written back to front along their links, or with one
// fill when all their bytes are equal.
//
// Invariants between calls:
//   - the entries 0 to NextCode - 1 (less 256 and 257) are defined; nothing
//     at or above NextCode is ever read, so a clear code only resets
//     NextCode;
//   - a call that returns in the middle of a stream always leaves a string
//     remainder behind (PendingCount > 0), and PreviousEntry then names the
//     code of that string, or the rest of a segment decoded by a worker
//     (SegmentLeft > 0), and PreviousEntry is NoEntry; both 0 with EndSeen
//     clear therefore mean "ready for a new stream", which is what the
//     all-zero record is;
//   - the compressed bytes not yet used are the low ReservoirCount bits of
//     ReservoirBits followed by the InputLeft bytes at InputPosition.
struct LzwDecoder {
  // Parameters, set by the user before the first call of a stream.
  uint8_t* InputBlock;
  uint16_t InputCount;
  LzwRefill Refill;
  void* RefillContext;  // free for the refill procedure's own use
  uint8_t* OutputBlock;
  uint16_t OutputBlockSize;
  uint16_t OutputCount;  // result of each DecodeBlock call
  uint8_t* Dictionary;
  uint16_t DictionaryExponent;

  // State kept from one call to the next.
  uint16_t PendingStart;    // offset in Dictionary of the first byte not yet delivered
  uint16_t PendingCount;    // bytes of the current string not yet delivered
  uint16_t PreviousEntry;   // code of the previous string, or NoEntry
  uint16_t NextCode;        // code of the next entry to be made
  uint8_t ReservoirCount;   // 0 to 7 unused low bits of the last input byte
  uint8_t ReservoirBits;    // those bits, right-aligned
  bool EndSeen;             // the end code has been read
  uint16_t StreamPosition;  // stream position of the next byte to deliver, modulo 65,536

  // Dictionary layout worked out at the stream start.
  uint8_t* EntryBase;       // entry 0
  uint8_t* FreeEntryBase;   // entry 258
  uint16_t FreeEntryCount;  // entries 258 to C - 1

  uint8_t* InputPosition;
  uint16_t InputLeft;
  uint8_t* OutputPosition;
  uint16_t OutputSpace;

  // The history block, optional (SetDecoderHistory): memory of the user's
  // beside the three blocks that holds a copy of the output of the call
  // before, so that the strings of the entries made in that call are
  // copied from there instead of walked along their links. It changes
  // nothing in the output, the dictionary block or the results.
  uint8_t* History;
  size_t HistorySize;
  uint16_t HistoryStart;    // stream position of its first byte, modulo 65,536
  uint16_t HistoryCount;    // bytes it holds; 0: none
  uint16_t HistoryEntries;  // the entries from here to the first of this call were made in the call before

  // The segments' helper, optional (SetDecoderSegments in
  // lzw_segments.h): host memory and worker threads that decode the codes
  // between the clear codes of the input block beside this thread. It
  // changes nothing in the output, the refills or the results.
  LzwSegments* Segments;
  const uint8_t* SegmentBytes;  // bytes of a segment a worker decoded, not yet delivered
  uint32_t SegmentLeft;         // how many
  bool SegmentOnly;             // the decoding ends after the next clear code (a worker's record)
};

// Sets the parameters of a decoder record, in the order of its fields: the
// input block, the refill and its context, the output block and its size,
// the dictionary block and its exponent. InputCount and OutputCount become
// 0, so that the first byte needed calls the refill; the state stays as it
// is (a new record starts all zero, a used one wants ResetDecoder).
void SetDecoderParameters(LzwDecoder& decoder, uint8_t* input_block, LzwRefill refill, void* refill_context,
                          uint8_t* output_block, uint16_t output_block_size, uint8_t* dictionary,
                          uint16_t dictionary_exponent);

// Gives the decoder a history block of `size` bytes (nullptr: none). It is
// used while the output block holds at most MaxHistoryBlockSize bytes and
// the history block at least DecoderHistoryBytes of them.
void SetDecoderHistory(LzwDecoder& decoder, uint8_t* history, size_t size);

// Makes the next DecodeBlock start a new stream.
void ResetDecoder(LzwDecoder& decoder);

// Fills the output block from the start: true with OutputCount equal to
// OutputBlockSize when more may follow, or true with the stream's last
// 0 to OutputBlockSize bytes once the end code has been read (and true with
// 0 bytes on every call after that, until ResetDecoder). False when the
// refill failed, the compressed data ended before the end code, or the
// stream broke the rules (a code above NextCode, a first code after a stream
// start or a clear code that is not a byte, a clear code or the end code,
// more entries than the dictionary holds, a dictionary exponent above
// MaxDictionaryExponent); OutputCount then counts bytes not to be used.
bool DecodeBlock(LzwDecoder& decoder);

// For the segments' workers (lzw_segments.cpp): decodes, into the output
// block from its start, the codes that follow a clear code from bit
// first_bit (0 to 7) of the InputCount bytes at InputBlock, up to the next
// clear code or to the end of the input. The record needs the input block,
// the output block and the dictionary block; it gets no refill: the input
// block is all there is. AtClear: the clear code came, and `end_bit` is the
// bit after it, counted from InputBlock; AtInputEnd: the input ended before
// a code, and `end_bit` is where that code starts, NextCode and
// PreviousEntry then say where the dictionary stands; either way the
// output block holds the codes' bytes (OutputCount of them). Neither: an
// end code, a broken stream or too little room.
enum class SegmentStop { AtClear, AtInputEnd, Neither };
SegmentStop DecodeSegment(LzwDecoder& decoder, unsigned first_bit, size_t& end_bit);
