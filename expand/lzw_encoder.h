// TIFF 6.0 LZW encoder, the counterpart of the decoder in lzw_decoder.h:
// codes most significant bit first with the early width change, a clear
// code at the start, another clear code whenever the next free code would
// reach 4,094 (as libtiff does), and the end code last.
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
};

// A fresh encoder whose Output holds the opening clear code's bits pending.
void StartLzwEncoder(LzwEncoder& encoder);
// Encodes size more bytes of the input.
void FeedLzwEncoder(LzwEncoder& encoder, const uint8_t* data, size_t size);
// Ends the code stream: the last string's code, the end code, and the
// padding of the last byte, all into Output.
void FinishLzwEncoder(LzwEncoder& encoder);

// The whole code stream of size bytes in one call.
std::vector<uint8_t> LzwEncode(const uint8_t* data, size_t size);
