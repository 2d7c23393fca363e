// Tests of the LZW decoder on hand-made code streams and on streams of
// our encoder, at the block and refill sizes that move the places where
// a call has to stop and resume.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "expand/lzw_decoder.h"
#include "expand/lzw_encoder.h"
#include "lzw_test_support.h"
#include "support/lzw_reference.h"
#include "support/test_data.h"

namespace {

using lzw_test::BlockConfig;
using lzw_test::Bytes;
using lzw_test::CodeWriter;
using lzw_test::DecodeOptions;
using lzw_test::DecodeResult;
using lzw_test::DecoderRig;
using lzw_test::DecodeStream;
using lzw_test::GuardedBlock;
using lzw_test::RefillFromStream;
using lzw_test::StreamSource;
using lzw_test::ToBytes;
using lzw_test::WidthAt;

// Every call but the last two delivers a full block, the last non-empty
// one at most a block, and the last one nothing.
void ExpectBlockPattern(const DecodeResult& result, size_t block_size) {
  ASSERT_FALSE(result.CallSizes.empty());
  EXPECT_EQ(result.CallSizes.back(), 0u);
  for (size_t i = 0; i + 1 < result.CallSizes.size(); ++i) {
    if (i + 2 == result.CallSizes.size()) {
      EXPECT_GE(result.CallSizes[i], 1u);
      EXPECT_LE(result.CallSizes[i], block_size);
    } else {
      EXPECT_EQ(result.CallSizes[i], block_size) << "call " << i;
    }
  }
}

constexpr BlockConfig BlockConfigs[] = {
    {1, 1}, {1, 25000}, {7, 1}, {7, 25000}, {25000, 1}, {25000, 25000},
};

TEST(LzwCodeWidthTable, FollowsTheBitLengthOfNextCodePlusOne) {
  for (unsigned n = 0; n < 65535; ++n) {
    const unsigned m = n + 1;
    const unsigned expected = std::bit_width(m) < 9 ? 9 : std::bit_width(m);
    ASSERT_EQ(CodeWidthTable[m >> 9], expected) << "NextCode " << n;
  }
}

// Streams with a known meaning, small enough to check by hand.
struct KnownStream {
  const char* Name;
  Bytes Stream;
  std::string Expected;
};

std::vector<KnownStream> KnownStreams() {
  std::vector<KnownStream> streams = {
      {"lone end code", {0x80, 0x80}, ""},
      {"one byte (81, end)", {0x28, 0xC0, 0x40}, "Q"},
      {"code equal to NextCode (97, 258, 97, end)", {0x30, 0xC0, 0x8C, 0x30, 0x10}, "aaaa"},
      {"ABABABA (65, 66, 258, 260, end)", {0x20, 0x90, 0xA0, 0x50, 0x48, 0x08}, "ABABABA"},
  };
  {
    // A clear code first changes nothing.
    CodeWriter w;
    for (unsigned code : {256u, 65u, 66u, 258u, 260u, 257u}) w.Put(code, 9);
    streams.push_back({"ABABABA after a leading clear", w.Finish(), "ABABABA"});
  }
  {
    // After a clear code: 9 bits again, no entry for the first code, and
    // the code after it makes entry 258 afresh.
    CodeWriter w;
    for (unsigned code : {65u, 66u, 258u, 256u, 256u, 67u, 258u, 68u, 259u, 257u}) w.Put(code, 9);
    streams.push_back({"clear codes in the middle", w.Finish(),
                       "ABAB"
                       "CCCDCCD"});
  }
  return streams;
}

TEST(LzwDecoderKnownStreams, DecodeAtEveryBlockAndRefillSize) {
  for (const KnownStream& known : KnownStreams()) {
    for (const BlockConfig& config : BlockConfigs) {
      SCOPED_TRACE(std::string(known.Name) + ", " + config.Name());
      const DecodeResult result = DecodeStream(known.Stream, 100, config.Options());
      ASSERT_TRUE(result.Ok);
      EXPECT_EQ(std::string(result.Output.begin(), result.Output.end()), known.Expected);
      ExpectBlockPattern(result, config.OutputBlockSize);
      EXPECT_TRUE(result.BlocksIntact);
    }
  }
}

// A string of one repeated byte that ends in another byte, named again
// later and longer than 16 bytes, once came out as all repeated bytes: 136
// bytes FF are coded as the strings of 1 to 16 bytes FF, the 00 after them
// makes the entry 16 x FF 00, and the second run names that entry.
TEST(LzwDecoderKnownStreams, RunEndingInAnotherByteNamedAgain) {
  Bytes data(136, 0xFF);
  data.push_back(0x00);
  data.insert(data.end(), 296, 0x55);
  data.insert(data.end(), 16, 0xFF);
  data.push_back(0x00);
  ASSERT_EQ(data.size(), 450u);
  const Bytes stream = LzwEncode(data.data(), data.size());
  ASSERT_TRUE(lzw_reference::Decode(stream).Bytes == data);
  for (const BlockConfig& config : BlockConfigs) {
    SCOPED_TRACE(config.Name());
    const DecodeResult result = DecodeStream(stream, data.size(), config.Options());
    ASSERT_TRUE(result.Ok);
    ASSERT_EQ(result.Output.size(), data.size());
    EXPECT_EQ(result.Output[449], 0x00);
    EXPECT_TRUE(result.Output == data);
  }
}

TEST(LzwDecoderKnownStreams, LoneEndCodeGivesNothingOnTheFirstCall) {
  const DecodeResult result = DecodeStream({0x80, 0x80}, 0);
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(result.CallSizes, std::vector<size_t>{0});
}

// Data of several kinds, through our encoder and back.
Bytes TextData(size_t size) { return test_data::Generate(test_data::Kind::Text, size); }

struct RoundTripCase {
  const char* Name;
  Bytes Data;
};

TEST(LzwDecoderRoundTrip, EncodedDataDecodesAtEveryBlockAndRefillSize) {
  const RoundTripCase cases[] = {
      {"empty", {}},
      {"one byte", {0x7F}},
      {"text", TextData(40000)},
      {"zeros", Bytes(60000, 0)},
      {"runs of few values", test_data::Generate(test_data::Kind::Runs, 50000)},
      {"random", test_data::Generate(test_data::Kind::Random, 30000)},
  };
  for (const RoundTripCase& c : cases) {
    const Bytes stream = LzwEncode(c.Data.data(), c.Data.size());
    for (const BlockConfig& config : BlockConfigs) {
      SCOPED_TRACE(std::string(c.Name) + ", " + config.Name());
      const DecodeResult result = DecodeStream(stream, c.Data.size(), config.Options());
      ASSERT_TRUE(result.Ok);
      EXPECT_TRUE(result.Output == c.Data);
      ExpectBlockPattern(result, config.OutputBlockSize);
      EXPECT_TRUE(result.BlocksIntact);
    }
  }
}

// Strings of entries made in the call before are copied from the history
// block instead of walked along their links: the same bytes with and
// without it, at block sizes with and without a history (above 32,767
// bytes it is not used), and with one byte too few it is not touched.
TEST(LzwDecoderHistory, SameBytesWithAndWithoutAHistory) {
  const RoundTripCase cases[] = {
      {"executable-like", test_data::Generate(test_data::Kind::Binary, 300000)},
      {"photo-like", test_data::Generate(test_data::Kind::Photo, 200000)},
      {"text", TextData(200000)},
      {"runs of few values", test_data::Generate(test_data::Kind::Runs, 100000)},
  };
  for (const RoundTripCase& c : cases) {
    const Bytes stream = LzwEncode(c.Data.data(), c.Data.size());
    for (const uint16_t block : {uint16_t{61}, uint16_t{4096}, uint16_t{25000}, uint16_t{32767}, uint16_t{40000}}) {
      for (const size_t refill : {size_t{1}, size_t{25000}}) {
        SCOPED_TRACE(std::string(c.Name) + ", block " + std::to_string(block) + ", refill " + std::to_string(refill));
        DecodeOptions options;
        options.OutputBlockSize = block;
        options.RefillChunk = refill;
        const DecodeResult with = DecodeStream(stream, c.Data.size(), options);
        options.History = false;
        const DecodeResult without = DecodeStream(stream, c.Data.size(), options);
        ASSERT_TRUE(with.Ok && without.Ok);
        EXPECT_TRUE(with.Output == c.Data);
        EXPECT_TRUE(without.Output == c.Data);
        EXPECT_EQ(with.CallSizes, without.CallSizes);
        EXPECT_TRUE(with.BlocksIntact);
      }
    }
  }
}

TEST(LzwDecoderHistory, AHistoryBlockTooSmallIsLeftAlone) {
  const Bytes data = test_data::Generate(test_data::Kind::Binary, 100000);
  const Bytes stream = LzwEncode(data.data(), data.size());
  GuardedBlock input(25000), output(25000), dictionary(30000), history(DecoderHistoryBytes(25000) - 1);
  StreamSource source;
  source.Stream = &stream;
  source.Input = &input;
  LzwDecoder decoder{};
  SetDecoderParameters(decoder, input.Data(), RefillFromStream, &source, output.Data(), 25000, dictionary.Data(), 3);
  SetDecoderHistory(decoder, history.Data(), history.Size());
  ResetDecoder(decoder);
  Bytes decoded;
  for (;;) {
    ASSERT_TRUE(DecodeBlock(decoder));
    if (decoder.OutputCount == 0) break;
    decoded.insert(decoded.end(), output.Data(), output.Data() + decoder.OutputCount);
  }
  EXPECT_TRUE(decoded == data);
  EXPECT_TRUE(
      std::all_of(history.Storage.begin(), history.Storage.end(), [](uint8_t b) { return b == lzw_test::Canary; }));
}

TEST(LzwDecoderBlocks, ExactlyOneBlockGivesOneFullCallThenNothing) {
  for (size_t size : {size_t{25000}, size_t{25001}, size_t{50000}}) {
    SCOPED_TRACE(size);
    const Bytes data = TextData(size);
    const Bytes stream = LzwEncode(data.data(), data.size());
    const DecodeResult result = DecodeStream(stream, size);
    ASSERT_TRUE(result.Ok);
    EXPECT_TRUE(result.Output == data);
    std::vector<size_t> expected(size / 25000, 25000);
    if (size % 25000) expected.push_back(size % 25000);
    expected.push_back(0);
    EXPECT_EQ(result.CallSizes, expected);
  }
}

// A stream of single-byte codes that runs NextCode up to `until`, each code
// written at the width the decoder must read it with; lateChange moves
// every width change one code later, as a decoder without the early change
// would read them. Returns the codes' bytes in `expected`.
CodeWriter LiteralRun(unsigned until, Bytes& expected, bool late_change = false) {
  CodeWriter w;
  expected.clear();
  const unsigned count = until - FirstFreeCode + 1;  // the first code makes no entry
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t byte = uint8_t(i * 37 + i / 256);
    const unsigned next = i == 0 ? FirstFreeCode : FirstFreeCode + i - 1;
    w.Put(byte, WidthAt(late_change && next > FirstFreeCode ? next - 1 : next));
    expected.push_back(byte);
  }
  return w;
}

struct WidthStep {
  unsigned NextCode;  // the first NextCode read with the wider width
  unsigned Width;
};

TEST(LzwDecoderWidths, FirstWiderCodeIsReadAtTheEarlyChange) {
  const WidthStep steps[] = {{511, 10}, {1023, 11}, {2047, 12}, {4095, 13}};
  for (const WidthStep& step : steps) {
    SCOPED_TRACE(step.NextCode);
    ASSERT_EQ(WidthAt(step.NextCode), step.Width);
    ASSERT_EQ(WidthAt(step.NextCode - 1), step.Width - 1);
    for (bool late : {false, true}) {
      Bytes expected;
      CodeWriter w = LiteralRun(step.NextCode, expected, late);
      // At NextCode the newest entry, the last two bytes, then the end.
      const unsigned newest = step.NextCode - 1;
      w.Put(newest, late ? step.Width - 1 : step.Width);
      w.Put(EndCode, WidthAt(step.NextCode + 1));
      expected.push_back(expected[expected.size() - 2]);
      expected.push_back(expected[expected.size() - 2]);
      const DecodeResult result = DecodeStream(w.Finish(), expected.size());
      if (late) {
        EXPECT_FALSE(result.Ok && result.Output == expected) << "widths changed one code late";
      } else {
        ASSERT_TRUE(result.Ok);
        EXPECT_TRUE(result.Output == expected);
      }
      EXPECT_TRUE(result.BlocksIntact);
    }
  }
}

TEST(LzwDecoderWidths, DictionaryFilledToTheLastEntryThenCleared) {
  // Entries up to 4,095: the code read at NextCode 4,095 and the clear
  // code read at 4,096 are 13 bits wide, the codes after the clear 9 bits.
  for (const BlockConfig& config : BlockConfigs) {
    SCOPED_TRACE(config.Name());
    Bytes expected;
    CodeWriter w = LiteralRun(4095, expected);
    w.Put(4000, 13);  // entry 4,000: bytes 3,742 and 3,743 of the run
    expected.push_back(expected[3742]);
    expected.push_back(expected[3743]);
    w.Put(ClearCode, 13);
    for (unsigned code : {90u, 258u, 259u}) w.Put(code, 9);
    w.Put(EndCode, 9);
    expected.insert(expected.end(), {'Z', 'Z', 'Z', 'Z', 'Z', 'Z'});
    DecodeOptions options = config.Options();
    options.DictionarySize = DictionaryBytesNeeded(3);  // the last entry at the block's very end
    const DecodeResult result = DecodeStream(w.Finish(), expected.size(), options);
    ASSERT_TRUE(result.Ok);
    EXPECT_TRUE(result.Output == expected);
    EXPECT_TRUE(result.BlocksIntact);
  }
}

// Streams that break the rules must fail, inside the blocks, and stop,
// having placed exactly the bytes of the codes before the one that broke
// them, as the reference decoder reads them.
struct BrokenStream {
  const char* Name;
  Bytes Stream;
  DecodeOptions Options;
};

std::vector<BrokenStream> BrokenStreams() {
  std::vector<BrokenStream> streams;
  auto add = [&](const char* name, std::initializer_list<unsigned> codes) {
    CodeWriter w;
    for (unsigned code : codes) w.Put(code, 9);
    streams.push_back({name, w.Finish(), {}});
  };
  add("code above NextCode", {65, 300, 257});
  add("code one above NextCode", {65, 66, 260, 257});
  add("entry code at the stream start", {258, 257});
  add("higher entry code at the stream start", {400, 257});
  add("entry code right after a clear", {65, 66, 256, 258, 257});
  {
    Bytes expected;
    CodeWriter w = LiteralRun(4095, expected);
    w.Put(65, 13);  // makes entry 4,095: the dictionary is full
    w.Put(66, 13);  // one more entry without a clear code
    w.Put(EndCode, 13);
    streams.push_back({"more entries than the dictionary holds", w.Finish(), {}});
  }
  streams.push_back({"no bytes at all", {}, {}});
  streams.push_back({"cut within the first code", {0x28}, {}});
  streams.push_back({"cut before the end code", {0x20, 0x90, 0xA0, 0x50, 0x48}, {}});
  {
    DecodeOptions options;
    options.RefillChunk = 1;
    streams.push_back({"cut before the end code, 1-byte refills", {0x20, 0x90, 0xA0, 0x50, 0x48}, options});
  }
  {
    DecodeOptions options;
    options.FailRefill = true;
    streams.push_back({"refill reports failure", {0x80, 0x80}, options});
  }
  {
    DecodeOptions options;
    options.DictionaryExponent = MaxDictionaryExponent + 1;
    options.DictionarySize = DictionaryBytesNeeded(MaxDictionaryExponent) * 2;
    streams.push_back({"dictionary exponent too large", {0x80, 0x80}, options});
  }
  return streams;
}

TEST(LzwDecoderBrokenStreams, FailWithinTheBlocksAfterTheReferenceBytes) {
  for (const BrokenStream& broken : BrokenStreams()) {
    const Bytes before = lzw_reference::Decode(broken.Stream, broken.Options.DictionaryExponent).Bytes;
    // In one block, and in blocks of 7 bytes, where the failing call
    // follows calls that filled their blocks.
    for (const uint16_t block_size : {broken.Options.OutputBlockSize, uint16_t{7}}) {
      SCOPED_TRACE(std::string(broken.Name) + ", block " + std::to_string(block_size));
      DecodeOptions options = broken.Options;
      options.OutputBlockSize = block_size;
      const DecodeResult result = DecodeStream(broken.Stream, 1 << 20, options);
      EXPECT_FALSE(result.Ok);
      EXPECT_TRUE(result.BlocksIntact);
      EXPECT_TRUE(result.Placed == before)
          << result.Placed.size() << " bytes placed, " << before.size() << " before the failure";
    }
  }
}

TEST(LzwDecoderBrokenStreams, DamagedStreamsStopWithinTheBlocks) {
  // Valid streams with bits flipped reach the decoder's deeper states
  // with bad codes; whatever comes out, each run ends within the blocks.
  const Bytes data = TextData(20000);
  const Bytes stream = LzwEncode(data.data(), data.size());
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes damaged = stream;
    for (int flips = 0; flips < 3; ++flips) damaged[rng() % damaged.size()] ^= uint8_t(1u << (rng() % 8));
    if (trial % 4 == 0) damaged.resize(rng() % damaged.size());
    DecodeOptions options;
    options.OutputBlockSize = trial % 2 ? 7 : 25000;
    const DecodeResult result = DecodeStream(damaged, 64 << 20, options);
    EXPECT_TRUE(result.BlocksIntact) << "trial " << trial;
  }
}

TEST(LzwDecoderLifecycle, EndIsRepeatedUntilResetThenANewStreamStarts) {
  DecoderRig rig;
  Bytes first = LzwEncode(reinterpret_cast<const uint8_t*>("first member"), 12);
  first.insert(first.end(), {0xFF, 0x00, 0xFF});  // left unread after the end code
  rig.Start(first);
  DecodeResult result = rig.Run(100);
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(std::string(result.Output.begin(), result.Output.end()), "first member");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(DecodeBlock(rig.Decoder()));
    EXPECT_EQ(rig.Decoder().OutputCount, 0);
  }
  rig.Start({0x20, 0x90, 0xA0, 0x50, 0x48, 0x08});
  result = rig.Run(100);
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(std::string(result.Output.begin(), result.Output.end()), "ABABABA");
}

TEST(LzwDecoderLifecycle, AfterAFailureResetStartsAfresh) {
  DecoderRig rig;
  rig.Start({65 >> 1, 0xFF, 0xFF, 0xFF});  // 'A' then a code far above NextCode
  EXPECT_FALSE(rig.Run(100).Ok);
  rig.Start({0x28, 0xC0, 0x40});
  const DecodeResult result = rig.Run(100);
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(std::string(result.Output.begin(), result.Output.end()), "Q");
}

TEST(LzwDecoderLifecycle, AllZeroRecordIsReady) {
  // Parameters set, no ResetDecoder call: the zero state starts a stream.
  Bytes stream = {0x20, 0x90, 0xA0, 0x50, 0x48, 0x08};
  uint8_t output[25000];
  std::vector<uint8_t> dictionary(30000);
  LzwDecoder decoder{};
  const LzwRefill no_more_bytes = [](LzwDecoder& d) {
    d.InputCount = 0;
    return true;
  };
  SetDecoderParameters(decoder, stream.data(), no_more_bytes, nullptr, output, sizeof output, dictionary.data(), 3);
  decoder.InputCount = uint16_t(stream.size());  // the whole stream is in the input block already
  ASSERT_TRUE(DecodeBlock(decoder));
  EXPECT_EQ(std::string(output, output + decoder.OutputCount), "ABABABA");
  ASSERT_TRUE(DecodeBlock(decoder));
  EXPECT_EQ(decoder.OutputCount, 0);
}

}  // namespace
