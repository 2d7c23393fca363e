// The segments' helper against the decoder alone: every stream decodes to
// the same bytes in the same calls, with the same refills, and fails at the
// same call after the same bytes, whether the segments between its clear
// codes are decoded by the decoder, by the workers' path on this thread, or
// by worker threads.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "expand/lzw_decoder.h"
#include "expand/lzw_encoder.h"
#include "expand/lzw_segments.h"
#include "lzw_test_support.h"
#include "support/lzw_reference.h"
#include "support/test_data.h"

namespace {

using lzw_test::Bytes;
using lzw_test::DecodeOptions;
using lzw_test::DecodeResult;
using lzw_test::DecoderRig;
using test_data::PackCodes;
using test_data::WidthAt;

// Codes of one segment between clear codes of `length` codes: a byte
// first, then bytes and entries the decoder has (the next free code
// included), drawn from rng.
std::vector<unsigned> SegmentCodes(size_t length, std::mt19937& rng) {
  std::vector<unsigned> codes;
  unsigned next = FirstFreeCode;
  for (size_t i = 0; i < length; ++i) {
    unsigned code = unsigned(i == 0 ? rng() % 256 : rng() % (next + 1));
    if (code == ClearCode || code == EndCode) code = unsigned(rng() % 256);
    codes.push_back(code);
    if (i > 0) ++next;
  }
  return codes;
}

// Segments of the given lengths, each ended by a clear code, then the end
// code.
std::vector<unsigned> SegmentedCodes(const std::vector<size_t>& lengths, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned> codes;
  for (const size_t length : lengths) {
    const std::vector<unsigned> segment = SegmentCodes(length, rng);
    codes.insert(codes.end(), segment.begin(), segment.end());
    codes.push_back(ClearCode);
  }
  codes.push_back(EndCode);
  return codes;
}

// The codes a full dictionary holds before the clear code that libtiff
// and our encoder write: the first, then one for each entry up to 4,092.
constexpr size_t Full = 4093 - FirstFreeCode + 1;

// The bits of the first n codes of a segment.
size_t SegmentBits(size_t n) {
  size_t bits = 0;
  for (size_t i = 0; i < n; ++i) bits += i == 0 ? 9 : WidthAt(unsigned(FirstFreeCode + i - 1));
  return bits;
}

struct Decoded {
  DecodeResult Result;
  size_t Refills = 0;
  size_t Taken = 0;
};

Decoded DecodeWith(const Bytes& stream, DecodeOptions options, LzwSegments* segments) {
  options.Segments = segments;
  DecoderRig rig(options);
  rig.Start(stream);
  Decoded decoded;
  decoded.Result = rig.Run(64 << 20);
  decoded.Refills = rig.Source().Refills;
  if (segments != nullptr) decoded.Taken = SegmentsTaken(*segments);
  return decoded;
}

// Decodes the stream alone, with the workers' path on this thread and with
// two worker threads, and expects the same of all three: the reference
// decoder's bytes (before its failure, where it fails), the same calls,
// the same refills. Returns how many segments the path on this thread
// took, which does not hang on timing.
size_t ExpectSameAsAlone(const Bytes& stream, const DecodeOptions& options) {
  const lzw_reference::Decoding reference = lzw_reference::Decode(stream, options.DictionaryExponent);
  const Decoded alone = DecodeWith(stream, options, nullptr);
  EXPECT_EQ(alone.Result.Ok, reference.Ok);
  EXPECT_TRUE(alone.Result.Placed == reference.Bytes);
  LzwSegmentsHandle here = MakeLzwSegmentsOnThisThread();
  LzwSegmentsHandle threads = MakeLzwSegments(2);
  size_t taken = 0;
  for (LzwSegments* segments : {here.get(), threads.get()}) {
    SCOPED_TRACE(segments == here.get() ? "on this thread" : "on two workers");
    const Decoded with = DecodeWith(stream, options, segments);
    EXPECT_EQ(with.Result.Ok, alone.Result.Ok);
    EXPECT_TRUE(with.Result.Placed == alone.Result.Placed)
        << with.Result.Placed.size() << " bytes placed, alone " << alone.Result.Placed.size();
    EXPECT_EQ(with.Result.CallSizes, alone.Result.CallSizes);
    EXPECT_EQ(with.Refills, alone.Refills);
    EXPECT_TRUE(with.Result.BlocksIntact);
    if (segments == here.get()) taken = with.Taken;
  }
  return taken;
}

DecodeOptions Blocks(uint16_t output, size_t refill) {
  DecodeOptions options;
  options.OutputBlockSize = output;
  options.RefillChunk = refill;
  return options;
}

TEST(LzwSegments, EncodedDataDecodesAsAlone) {
  const test_data::Kind kinds[] = {test_data::Kind::Binary, test_data::Kind::Text,  test_data::Kind::Photo,
                                   test_data::Kind::Random, test_data::Kind::Zeros, test_data::Kind::Runs};
  for (const test_data::Kind kind : kinds) {
    const Bytes data = test_data::Generate(kind, 300000);
    const Bytes stream = LzwEncode(data.data(), data.size());
    for (const DecodeOptions& options :
         {Blocks(25000, 25000), Blocks(7, 25000), Blocks(25000, 6001), Blocks(32768, 25000), Blocks(25000, 1)}) {
      SCOPED_TRACE(std::string(test_data::KindName(kind)) + ", block " + std::to_string(options.OutputBlockSize) +
                   ", refill " + std::to_string(options.RefillChunk));
      const size_t taken = ExpectSameAsAlone(stream, options);
      // Every kind but long runs has segments within 25,000-byte blocks
      // whose bytes fit a worker's buffer.
      if (options.RefillChunk == 25000 && kind != test_data::Kind::Zeros && kind != test_data::Kind::Runs) {
        EXPECT_GT(taken, 0u);
      }
    }
  }
}

// Segments of a full dictionary, where the scan's guess finds the clear
// codes, and shorter ones, which it follows code by code.
TEST(LzwSegments, StreamsOfManyClearCodesDecodeAsAlone) {
  const std::vector<std::vector<size_t>> layouts = {
      {Full, Full, Full, Full, Full, Full},
      {600, Full, 1, 900, Full, 1200, 2000, Full, 700},
      {Full - 1, Full + 1, Full + 2, Full - 1, 3838, Full},
  };
  for (size_t i = 0; i < layouts.size(); ++i) {
    const Bytes stream = PackCodes(SegmentedCodes(layouts[i], uint32_t(i + 1)));
    for (const DecodeOptions& options : {Blocks(25000, 25000), Blocks(61, 25000), Blocks(25000, 9000)}) {
      SCOPED_TRACE("layout " + std::to_string(i) + ", block " + std::to_string(options.OutputBlockSize) + ", refill " +
                   std::to_string(options.RefillChunk));
      EXPECT_GT(ExpectSameAsAlone(stream, options), 0u);
    }
  }
}

// A clear code that ends exactly at a refill's last bit, or one byte
// before or after it: the segment after it starts at the next block's
// first bit, or the clear code crosses the refill.
TEST(LzwSegments, ClearCodesAtRefillEdges) {
  // A first segment whose clear code ends on a byte boundary.
  size_t first = Full;
  while ((SegmentBits(first) + WidthAt(unsigned(FirstFreeCode + first - 1))) % 8 != 0) ++first;
  const size_t end_byte = (SegmentBits(first) + WidthAt(unsigned(FirstFreeCode + first - 1))) / 8;
  const Bytes stream = PackCodes(SegmentedCodes({first, Full, Full, 800, Full}, 7));
  for (const size_t refill : {end_byte, end_byte - 1, end_byte + 1, end_byte - 2}) {
    for (const uint16_t block : {uint16_t{25000}, uint16_t{7}}) {
      SCOPED_TRACE("refill " + std::to_string(refill) + ", block " + std::to_string(block));
      EXPECT_GT(ExpectSameAsAlone(stream, Blocks(block, refill)), 0u);
    }
  }
}

// The scan guesses a clear code where a full dictionary puts it. Here an
// early clear code comes first and the next segment's clear code lies
// just where the guess looks: the worker's decoding of the guessed
// segment ends at the early one, the guess is not taken, and the decoder
// takes up the segments after the next clear code again.
TEST(LzwSegments, AWrongGuessIsNotTaken) {
  size_t early = 0;
  size_t second = 0;
  for (size_t k = 1; k < 1000 && second == 0; ++k) {
    for (size_t m = 2047 - FirstFreeCode + 1; m < Full; ++m) {
      if (SegmentBits(m) == SegmentBits(Full) - SegmentBits(k + 1)) {
        early = k;
        second = m;
        break;
      }
    }
  }
  ASSERT_GT(second, 0u);
  const Bytes stream = PackCodes(SegmentedCodes({early, second, Full, Full}, 11));
  EXPECT_GT(ExpectSameAsAlone(stream, Blocks(25000, 25000)), 0u);
}

// Broken streams whose fault lies in a later segment: the decoder fails
// in the same call, after the same bytes, whoever decoded the segments
// before it.
TEST(LzwSegments, BrokenLaterSegmentsFailAsAlone) {
  const std::vector<size_t> layout = {Full, Full, Full, Full, Full};
  struct Fault {
    const char* Name;
    std::vector<unsigned> Codes;
  };
  std::vector<Fault> faults;
  const std::vector<unsigned> good = SegmentedCodes(layout, 3);
  const size_t third = 2 * (Full + 1);  // the first code of the third segment
  {
    std::vector<unsigned> codes = good;
    codes[third + 500] = FirstFreeCode + 500;  // one above the next free code
    faults.push_back({"code above the next free code", codes});
  }
  {
    std::vector<unsigned> codes = good;
    codes[third] = 300;
    faults.push_back({"an entry right after a clear code", codes});
  }
  {
    std::vector<unsigned> codes = good;
    std::mt19937 rng(5);
    const std::vector<unsigned> overflow = SegmentCodes(3840, rng);  // one entry past the last
    codes.erase(codes.begin() + long(third), codes.begin() + long(third + Full));
    codes.insert(codes.begin() + long(third), overflow.begin(), overflow.end());
    faults.push_back({"more entries than the dictionary holds", codes});
  }
  for (const Fault& fault : faults) {
    for (const DecodeOptions& options : {Blocks(25000, 25000), Blocks(7, 25000), Blocks(25000, 9000)}) {
      SCOPED_TRACE(std::string(fault.Name) + ", block " + std::to_string(options.OutputBlockSize));
      ExpectSameAsAlone(PackCodes(fault.Codes), options);
    }
  }
  Bytes cut = PackCodes(good);
  cut.resize(cut.size() * 4 / 5);  // within the fifth segment
  SCOPED_TRACE("cut within a later segment");
  ExpectSameAsAlone(cut, Blocks(25000, 25000));
}

}  // namespace
