// TIFF 6.0 LZW encoder, the counterpart of the decoder in lzw_decoder.h:
// codes most significant bit first with the early width change, a clear
// code at the start, another clear code whenever the next free code would
// reach 4,094 or the compression ratio stops improving, and the end code
// last. It writes the very bytes that libtiff's LZW encoder writes for the
// same data, clear codes included.
//
// The encoder takes its input in pieces of any size: StartLzwEncoder, then
// FeedLzwEncoder for each piece, then FinishLzwEncoder. The code bytes made
// so far collect in Output, which the caller may take and empty between
// calls; it never holds more than about 1.5 times the last piece fed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LzwEncoderSlot {
  uint32_t Key;  // (prefix << 8 | byte) + 1; 0 when free
  uint16_t Code;
};

struct LzwEncoder {
  std::vector<uint8_t> Output;        // code bytes not yet taken by the caller
  std::vector<LzwEncoderSlot> Table;  // (prefix code, byte) to code, open-addressed
  uint64_t Bits;                      // bits not yet written to Output, the last Count of them
  unsigned Count;
  unsigned Width;   // bits of the next code
  unsigned Next;    // the next free code
  unsigned Prefix;  // code of the string matched so far
  bool HavePrefix;  // false until the first byte arrives
  // libtiff's look at the compression ratio: input bytes and code bits
  // since the last clear, where the next look comes and what the last found.
  int64_t BytesSinceClear;
  int64_t BitsSinceClear;
  int64_t NextCheck;
  int64_t LastRatio;
};

// A fresh encoder; nothing is written until the first byte or the finish.
void StartLzwEncoder(LzwEncoder& encoder);
// Encodes size more bytes of the input.
void FeedLzwEncoder(LzwEncoder& encoder, const uint8_t* data, size_t size);
// Ends the code stream: the last string's code, the end code, and the
// padding of the last byte, all into Output. With no input at all the
// stream is the end code alone, as libtiff writes it.
void FinishLzwEncoder(LzwEncoder& encoder);

// The whole code stream of size bytes in one call.
std::vector<uint8_t> LzwEncode(const uint8_t* data, size_t size);
