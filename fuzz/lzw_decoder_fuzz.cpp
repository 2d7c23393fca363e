// The LZW decoder on arbitrary code streams.
//
// Input: byte 0 picks the dictionary exponent, byte 1 the size of the small
// output block, bytes 2 and 3 the pattern of small refills; the rest is the
// code stream. Every block is allocated with exactly the size the decoder is
// told, so AddressSanitizer sees any access outside it.
//
// Checked:
//   - no access outside the input, output and dictionary blocks;
//   - every call returns, and a stream of N bytes takes a bounded number of
//     calls and refills;
//   - a call that returns fewer bytes than the block holds has seen the end,
//     and the next call returns nothing;
//   - decoding in small blocks with small refills gives the same verdict and
//     the same bytes as decoding in 25,000-byte blocks (on failure, a prefix
//     of them);
//   - a history block changes nothing: the 25,000-byte decoding has none,
//     the others have one (of exactly the size the decoder needs);
//   - a record reused after ResetDecoder decodes exactly as a fresh one,
//     here with the segments' helper on this thread, which decodes the
//     segments between clear codes through the workers' path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "expand/lzw_decoder.h"
#include "expand/lzw_segments.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "lzw_decoder fuzz: %s\n", what);
  std::abort();
}

// The compressed bytes and how they are handed out.
struct Source {
  const uint8_t* Data;
  size_t Size;
  size_t Offset = 0;
  size_t BlockSize = 0;  // size of the input block
  // Small refills: sizes from 1 to block_size, from a little generator.
  bool Varying = false;
  uint32_t State = 1;
  size_t Refills = 0;
  size_t EmptyRefills = 0;
};

bool Refill(LzwDecoder& decoder) {
  Source& source = *static_cast<Source*>(decoder.RefillContext);
  ++source.Refills;
  size_t n = source.BlockSize;
  if (source.Varying) {
    source.State = source.State * 1103515245u + 12345u;
    n = 1 + (source.State >> 16) % source.BlockSize;
  }
  if (n > source.Size - source.Offset) n = source.Size - source.Offset;
  if (n == 0) ++source.EmptyRefills;
  std::memcpy(decoder.InputBlock, source.Data + source.Offset, n);
  source.Offset += n;
  decoder.InputCount = static_cast<uint16_t>(n);
  return true;
}

struct Result {
  bool Ok = false;
  std::vector<uint8_t> Bytes;
};

// Decodes the whole stream with the record's blocks; the bytes of every
// call, including those of a failing one (which a user would drop).
Result DecodeAll(LzwDecoder& decoder, Source& source, uint16_t exponent) {
  const size_t stream_bytes = source.Size;
  decoder.InputCount = 0;
  ResetDecoder(decoder);
  Result result;
  // Each code takes at least 9 bits and yields at most C - 257 bytes.
  const size_t capacity = size_t{512} << (exponent > MaxDictionaryExponent ? 0 : exponent);
  const size_t most_bytes = (stream_bytes * 8 / 9 + 1) * capacity;
  const size_t most_calls = most_bytes / decoder.OutputBlockSize + 3;
  for (size_t calls = 0;; ++calls) {
    if (calls > most_calls) Fail("more calls than the stream can feed");
    const bool ok = DecodeBlock(decoder);
    if (decoder.OutputCount > decoder.OutputBlockSize) Fail("OutputCount beyond the block");
    result.Bytes.insert(result.Bytes.end(), decoder.OutputBlock, decoder.OutputBlock + decoder.OutputCount);
    if (source.Refills > stream_bytes + 2 * (calls + 1)) Fail("more refills than the stream has bytes");
    if (source.EmptyRefills > calls + 1) Fail("refill called again after it gave no bytes");
    if (!ok) return result;
    if (decoder.OutputCount < decoder.OutputBlockSize) {
      // The end has been seen: every further call gives success and nothing.
      for (int again = 0; again < 2; ++again) {
        if (!DecodeBlock(decoder) || decoder.OutputCount != 0) Fail("a call after the end gave bytes or failed");
      }
      result.Ok = true;
      return result;
    }
  }
}

struct Blocks {
  std::unique_ptr<uint8_t[]> Input, Output, Dictionary, History;
};

void Prepare(LzwDecoder& decoder, Blocks& blocks, Source& source, uint16_t output_size, uint16_t exponent,
             bool history) {
  blocks.Input.reset(new uint8_t[source.BlockSize]);
  blocks.Output.reset(new uint8_t[output_size]);
  const uint16_t layout_exponent = exponent > MaxDictionaryExponent ? 0 : exponent;
  blocks.Dictionary.reset(new uint8_t[DictionaryBytesNeeded(layout_exponent)]);
  SetDecoderParameters(decoder, blocks.Input.get(), Refill, &source, blocks.Output.get(), output_size,
                       blocks.Dictionary.get(), exponent);
  blocks.History.reset(history ? new uint8_t[DecoderHistoryBytes(output_size)] : nullptr);
  SetDecoderHistory(decoder, blocks.History.get(), DecoderHistoryBytes(output_size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint16_t exponent = data[0] & 7;
  if (exponent > MaxDictionaryExponent) exponent = 3;
  if ((data[0] & 0xF8) == 0xF8) exponent = MaxDictionaryExponent + 1;  // must be refused
  const uint16_t small_output = static_cast<uint16_t>(1 + data[1]);
  const size_t small_refill = 1 + data[2] % 64;
  const uint32_t refill_seed = data[3];
  const uint8_t* stream = data + 4;
  const size_t stream_size = size - 4;

  // The reference: 25,000-byte blocks and refills, as the archive expansion has.
  LzwDecoder full{};
  Blocks full_blocks;
  Source full_source{stream, stream_size};
  full_source.BlockSize = 25000;
  Prepare(full, full_blocks, full_source, 25000, exponent, false);
  const Result reference = DecodeAll(full, full_source, exponent);
  if (exponent > MaxDictionaryExponent && (reference.Ok || !reference.Bytes.empty())) {
    Fail("a dictionary exponent above the limit was accepted");
  }

  // Small blocks and small, varying refills.
  LzwDecoder small{};
  Blocks small_blocks;
  Source small_source{stream, stream_size};
  small_source.BlockSize = small_refill;
  small_source.Varying = true;
  small_source.State = refill_seed;
  Prepare(small, small_blocks, small_source, small_output, exponent, true);
  const Result pieces = DecodeAll(small, small_source, exponent);
  if (pieces.Ok != reference.Ok) Fail("small blocks changed the verdict");
  if (pieces.Bytes.size() > reference.Bytes.size() ||
      !std::equal(pieces.Bytes.begin(), pieces.Bytes.end(), reference.Bytes.begin())) {
    Fail("small blocks decoded other bytes");
  }
  if (reference.Ok && pieces.Bytes.size() != reference.Bytes.size()) Fail("small blocks decoded fewer bytes");

  // The same record again, after whatever state the last stream left.
  static const LzwSegmentsHandle Segments = MakeLzwSegmentsOnThisThread();
  Source again_source{stream, stream_size};
  again_source.BlockSize = 25000;
  Blocks again_blocks;
  Prepare(small, again_blocks, again_source, 25000, exponent, true);
  SetDecoderSegments(small, Segments.get());
  const Result again = DecodeAll(small, again_source, exponent);
  if (again.Ok != reference.Ok || again.Bytes != reference.Bytes) Fail("a reused record decoded differently");
  return 0;
}
