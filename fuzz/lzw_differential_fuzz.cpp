// The LZW decoder against independent implementations: libtiff's encoder
// and decoder, and the plain reference decoder of the tests.
//
// Input: byte 0 chooses what the rest is (value modulo 3):
//   0  data: libtiff encodes it as one strip (one row of 8-bit grey) in
//      memory, and DecodeBlock must give the data back;
//   1  the same with the data given as pairs of byte and run length (1 to
//      8,129), so that long runs are common (64 KB of data at the most);
//   2  a code stream: DecodeBlock must give the reference decoder's bytes
//      and fail exactly when it fails (a failing call's bytes and those
//      before it a prefix of the reference's bytes).
// Byte 1 chooses the output block size (0: 25,000; 1 to 199: as many
// bytes; 200 to 255: odd sizes from 24,997 down), byte 2 the largest refill
// (0: 25,000, else that many bytes), byte 3 how refills vary (0: always the
// largest, else sizes from 1 up to it from a generator seeded with it),
// byte 4 the dictionary exponent of a code stream (values 0 to 3 when its
// bits 2 to 7 are 0, else 3). Where the output would take more than
// MostCalls blocks, a block just big enough is taken instead. The decoder
// has a history block, as the expansion gives it. Every block is
// allocated with exactly the size the decoder is told, so
// AddressSanitizer sees any access outside it. For data, our encoder must
// also write libtiff's very bytes.
//
// Every stream is decoded twice: by the decoder alone, and with the
// segments' helper, which decodes the segments between clear codes through
// the workers' path; on this thread, or where bit 7 of byte 4 is set on a
// worker thread. Both must give the same bytes in the same calls with the
// same refills.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "expand/lzw_decoder.h"
#include "expand/lzw_encoder.h"
#include "expand/lzw_segments.h"
#include "support/lzw_reference.h"
#include "support/tiff_strip.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t ParameterBytes = 5;
constexpr size_t MostData = 64 << 10;  // bytes of data an input may make
// Output blocks per stream at the most: a bigger block is taken where the
// drawn one would need more calls, so that every input runs quickly.
constexpr size_t MostCalls = 16384;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "lzw_differential fuzz: %s\n", what);
  std::abort();
}

struct Sizes {
  uint16_t OutputBlock;
  size_t LargestRefill;
  uint32_t RefillSeed;  // 0: every refill is the largest
  bool Workers;         // the segments on a worker thread
};

Sizes ReadSizes(const uint8_t* p) {
  Sizes sizes;
  sizes.OutputBlock = p[1] == 0 ? 25000 : p[1] < 200 ? p[1] : uint16_t(24997 - 2 * 199 * (p[1] - 200));
  sizes.LargestRefill = p[2] == 0 ? 25000 : p[2];
  sizes.RefillSeed = p[3];
  sizes.Workers = (p[4] & 0x80) != 0;
  return sizes;
}

// The helpers, made once: one on this thread, one with a worker thread.
LzwSegments* Helper(bool workers) {
  static const LzwSegmentsHandle Here = MakeLzwSegmentsOnThisThread();
  static const LzwSegmentsHandle Threads = MakeLzwSegments(1);
  return workers && Threads ? Threads.get() : Here.get();
}

// Hands out the stream in pieces as Sizes says.
struct Source {
  const Bytes* Stream;
  size_t Offset = 0;
  size_t Largest;
  uint32_t State;
  size_t Refills = 0;
};

bool Refill(LzwDecoder& decoder) {
  Source& source = *static_cast<Source*>(decoder.RefillContext);
  ++source.Refills;
  size_t n = source.Largest;
  if (source.State != 0) {
    source.State = source.State * 1103515245u + 12345u;
    n = 1 + (source.State >> 16) % source.Largest;
  }
  const size_t left = source.Stream->size() - source.Offset;
  if (n > left) n = left;
  if (n > 0) std::memcpy(decoder.InputBlock, source.Stream->data() + source.Offset, n);
  source.Offset += n;
  decoder.InputCount = uint16_t(n);
  return true;
}

struct Decoding {
  bool Ok = false;
  Bytes Output;                 // the bytes of every call, a failing one's included
  std::vector<uint16_t> Calls;  // OutputCount of each call
  size_t Refills = 0;
};

Decoding DecodeOnce(const Bytes& stream, Sizes sizes, uint16_t exponent, size_t output_bytes, LzwSegments* segments) {
  if (output_bytes / sizes.OutputBlock > MostCalls) sizes.OutputBlock = uint16_t(output_bytes / MostCalls + 1);
  std::unique_ptr<uint8_t[]> input(new uint8_t[sizes.LargestRefill]);
  std::unique_ptr<uint8_t[]> output(new uint8_t[sizes.OutputBlock]);
  std::unique_ptr<uint8_t[]> dictionary(new uint8_t[DictionaryBytesNeeded(exponent)]);
  std::unique_ptr<uint8_t[]> history(new uint8_t[DecoderHistoryBytes(sizes.OutputBlock)]);
  Source source{&stream, 0, sizes.LargestRefill, sizes.RefillSeed};
  LzwDecoder decoder{};
  SetDecoderParameters(decoder, input.get(), Refill, &source, output.get(), sizes.OutputBlock, dictionary.get(),
                       exponent);
  SetDecoderHistory(decoder, history.get(), DecoderHistoryBytes(sizes.OutputBlock));
  SetDecoderSegments(decoder, segments);
  ResetDecoder(decoder);
  // Each code takes at least 9 bits and gives at most 4,095 bytes.
  const size_t most_calls = (stream.size() * 8 / 9 + 1) * 4096 / sizes.OutputBlock + 3;
  Decoding result;
  for (size_t calls = 0;; ++calls) {
    if (calls > most_calls) Fail("more calls than the stream can feed");
    const bool ok = DecodeBlock(decoder);
    if (decoder.OutputCount > decoder.OutputBlockSize) Fail("OutputCount beyond the block");
    result.Output.insert(result.Output.end(), output.get(), output.get() + decoder.OutputCount);
    result.Calls.push_back(decoder.OutputCount);
    if (!ok || decoder.OutputCount == 0) {
      result.Ok = ok;
      result.Refills = source.Refills;
      return result;
    }
  }
}

// The decoding alone and with the segments' helper, which must agree.
Decoding DecodeWithBlocks(const Bytes& stream, const Sizes& sizes, uint16_t exponent, size_t output_bytes) {
  Decoding alone = DecodeOnce(stream, sizes, exponent, output_bytes, nullptr);
  const Decoding helped = DecodeOnce(stream, sizes, exponent, output_bytes, Helper(sizes.Workers));
  if (helped.Ok != alone.Ok || helped.Output != alone.Output || helped.Calls != alone.Calls ||
      helped.Refills != alone.Refills) {
    Fail("the segments' helper changed the bytes, the calls or the refills");
  }
  return alone;
}

// Data as pairs of byte and run length.
Bytes Runs(const uint8_t* p, size_t size) {
  Bytes data;
  for (size_t i = 0; i + 1 < size && data.size() < MostData; i += 2) {
    data.insert(data.end(), 1 + size_t(p[i + 1]) * p[i + 1] / 8, p[i]);
  }
  if (data.size() > MostData) data.resize(MostData);
  return data;
}

void CheckData(const Bytes& data, const Sizes& sizes) {
  const Bytes code = test_data::WriteLibtiffStrip(data, test_data::OneRow(data.size())).Code;
  if (code.empty()) Fail("libtiff did not write the strip");
  if (LzwEncode(data.data(), data.size()) != code) Fail("our encoder wrote other bytes than libtiff");
  const Decoding ours = DecodeWithBlocks(code, sizes, 3, data.size());
  if (!ours.Ok) Fail("a libtiff strip did not decode");
  if (ours.Output != data) Fail("a libtiff strip decoded to other bytes");
}

void CheckCodeStream(const Bytes& stream, const Sizes& sizes, uint16_t exponent) {
  const lzw_reference::Decoding reference = lzw_reference::Decode(stream, exponent);
  const Decoding ours = DecodeWithBlocks(stream, sizes, exponent, reference.Bytes.size());
  if (ours.Ok != reference.Ok)
    Fail(reference.Ok ? "failed where the reference decodes" : "decoded where the reference fails");
  if (ours.Ok && ours.Output != reference.Bytes) Fail("other bytes than the reference");
  if (!ours.Ok && (ours.Output.size() > reference.Bytes.size() ||
                   !std::equal(ours.Output.begin(), ours.Output.end(), reference.Bytes.begin()))) {
    Fail("bytes before the failure that are not the reference's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < ParameterBytes) return 0;
  const Sizes sizes = ReadSizes(data);
  const uint8_t* payload = data + ParameterBytes;
  const size_t payload_size = size - ParameterBytes;
  switch (data[0] % 3) {
    case 0: CheckData(Bytes(payload, payload + (payload_size < MostData ? payload_size : MostData)), sizes); break;
    case 1: CheckData(Runs(payload, payload_size), sizes); break;
    default: {
      const uint16_t exponent = (data[4] & 0xFC) == 0 ? data[4] : 3;
      CheckCodeStream(Bytes(payload, payload + payload_size), sizes, exponent);
      break;
    }
  }
  return 0;
}
