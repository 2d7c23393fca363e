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
  const uint8_t* data;
  size_t size;
  size_t offset = 0;
  size_t block_size = 0;  // size of the input block
  // Small refills: sizes from 1 to block_size, from a little generator.
  bool varying = false;
  uint32_t state = 1;
  size_t refills = 0;
  size_t empty_refills = 0;
};

bool Refill(LzwDecoder& decoder) {
  Source& source = *static_cast<Source*>(decoder.RefillContext);
  ++source.refills;
  size_t n = source.block_size;
  if (source.varying) {
    source.state = source.state * 1103515245u + 12345u;
    n = 1 + (source.state >> 16) % source.block_size;
  }
  if (n > source.size - source.offset) n = source.size - source.offset;
  if (n == 0) ++source.empty_refills;
  std::memcpy(decoder.InputBlock, source.data + source.offset, n);
  source.offset += n;
  decoder.InputCount = static_cast<uint16_t>(n);
  return true;
}

struct Result {
  bool ok = false;
  std::vector<uint8_t> bytes;
};

// Decodes the whole stream with the record's blocks; the bytes of every
// call, including those of a failing one (which a user would drop).
Result DecodeAll(LzwDecoder& decoder, Source& source, uint16_t exponent) {
  const size_t stream_bytes = source.size;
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
    result.bytes.insert(result.bytes.end(), decoder.OutputBlock, decoder.OutputBlock + decoder.OutputCount);
    if (source.refills > stream_bytes + 2 * (calls + 1)) Fail("more refills than the stream has bytes");
    if (source.empty_refills > calls + 1) Fail("refill called again after it gave no bytes");
    if (!ok) return result;
    if (decoder.OutputCount < decoder.OutputBlockSize) {
      // The end has been seen: every further call gives success and nothing.
      for (int again = 0; again < 2; ++again) {
        if (!DecodeBlock(decoder) || decoder.OutputCount != 0) Fail("a call after the end gave bytes or failed");
      }
      result.ok = true;
      return result;
    }
  }
}

struct Blocks {
  std::unique_ptr<uint8_t[]> input, output, dictionary, history;
};

void Prepare(LzwDecoder& decoder, Blocks& blocks, Source& source, uint16_t output_size, uint16_t exponent,
             bool history) {
  blocks.input.reset(new uint8_t[source.block_size]);
  blocks.output.reset(new uint8_t[output_size]);
  const uint16_t layout_exponent = exponent > MaxDictionaryExponent ? 0 : exponent;
  blocks.dictionary.reset(new uint8_t[DictionaryBytesNeeded(layout_exponent)]);
  SetDecoderParameters(decoder, blocks.input.get(), Refill, &source, blocks.output.get(), output_size,
                       blocks.dictionary.get(), exponent);
  blocks.history.reset(history ? new uint8_t[DecoderHistoryBytes(output_size)] : nullptr);
  SetDecoderHistory(decoder, blocks.history.get(), DecoderHistoryBytes(output_size));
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
  full_source.block_size = 25000;
  Prepare(full, full_blocks, full_source, 25000, exponent, false);
  const Result reference = DecodeAll(full, full_source, exponent);
  if (exponent > MaxDictionaryExponent && (reference.ok || !reference.bytes.empty())) {
    Fail("a dictionary exponent above the limit was accepted");
  }

  // Small blocks and small, varying refills.
  LzwDecoder small{};
  Blocks small_blocks;
  Source small_source{stream, stream_size};
  small_source.block_size = small_refill;
  small_source.varying = true;
  small_source.state = refill_seed;
  Prepare(small, small_blocks, small_source, small_output, exponent, true);
  const Result pieces = DecodeAll(small, small_source, exponent);
  if (pieces.ok != reference.ok) Fail("small blocks changed the verdict");
  if (pieces.bytes.size() > reference.bytes.size() ||
      !std::equal(pieces.bytes.begin(), pieces.bytes.end(), reference.bytes.begin())) {
    Fail("small blocks decoded other bytes");
  }
  if (reference.ok && pieces.bytes.size() != reference.bytes.size()) Fail("small blocks decoded fewer bytes");

  // The same record again, after whatever state the last stream left.
  static const LzwSegmentsHandle segments = MakeLzwSegmentsOnThisThread();
  Source again_source{stream, stream_size};
  again_source.block_size = 25000;
  Blocks again_blocks;
  Prepare(small, again_blocks, again_source, 25000, exponent, true);
  SetDecoderSegments(small, segments.get());
  const Result again = DecodeAll(small, again_source, exponent);
  if (again.ok != reference.ok || again.bytes != reference.bytes) Fail("a reused record decoded differently");
  return 0;
}
