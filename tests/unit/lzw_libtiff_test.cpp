// The decoder against libtiff: strips that libtiff writes decode byte for
// byte, at the expansion's block sizes and at odd ones, and agree with the
// reference decoder; libtiff reads what our encoder writes; and our
// encoder writes libtiff's very bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expand/lzw_encoder.h"
#include "lzw_test_support.h"
#include "support/lzw_reference.h"
#include "support/test_data.h"
#include "support/tiff_strip.h"

namespace {

using lzw_test::BlockConfig;
using lzw_test::Bytes;
using lzw_test::DecodeResult;
using lzw_test::DecodeStream;
using test_data::Kind;
using test_data::StripLayout;

struct StripCase {
  std::string Name;
  Bytes Data;
  StripLayout Layout;
};

// A string of `length` bytes, 0xFF but the last, 0x7F, that an encoder
// makes an entry of and then names: a run of 0xFF as long as 1 + 2 + ... +
// (length - 1) makes the strings of up to length - 1 bytes 0xFF; of the two
// copies of length - 1 bytes 0xFF and 0x7F after it the first makes the
// entry and the second names it. The bytes between them are all different,
// so that no string runs on into the next copy, and bytes that do not pack
// follow, so that the stream does not end there.
Bytes RunEndingInAnother(size_t length) {
  Bytes data(length * (length - 1) / 2, 0xFF);
  uint8_t separator = 0x01;
  for (int copy = 0; copy < 2; ++copy) {
    data.push_back(separator++);
    data.insert(data.end(), length - 1, 0xFF);
    data.push_back(0x7F);
  }
  while (separator < 0x70) data.push_back(separator++);
  return data;
}

std::vector<StripCase> StripCases() {
  std::vector<StripCase> cases;
  for (size_t length = 1; length <= 300; ++length) {
    Bytes data = RunEndingInAnother(length);
    cases.push_back(
        {"run of " + std::to_string(length) + " ending in another byte", data, test_data::OneRow(data.size())});
  }
  Bytes row(1000, 0xFF);
  row[997] = 0x00, row[998] = 0x07, row[999] = 0x09;
  cases.push_back({"rows of 997 x FF, 00 07 09", test_data::RepeatedRows(row, 64), {1000, 1, false}});
  const Bytes flat = test_data::FlatRgbImage(640, 480);
  cases.push_back({"flat RGB image", flat, {640, 3, false}});
  cases.push_back({"flat RGB image, differenced", flat, {640, 3, true}});
  const Bytes photo = test_data::Generate(Kind::Photo, 500 * 1000);
  cases.push_back({"photo-like grey", photo, {1000, 1, false}});
  cases.push_back({"photo-like grey, differenced", photo, {1000, 1, true}});
  Bytes zeros_then_random = test_data::Generate(Kind::Zeros, 100000);
  const Bytes random = test_data::Generate(Kind::Random, 100000);
  zeros_then_random.insert(zeros_then_random.end(), random.begin(), random.end());
  cases.push_back({"zeros, then random", zeros_then_random, {1000, 1, false}});
  cases.push_back({"empty", {}, {1, 1, false}});
  const Kind kinds[] = {Kind::Text, Kind::Random, Kind::Binary, Kind::Zeros, Kind::Runs};
  for (Kind kind : kinds) {
    for (size_t size : {size_t{1000}, size_t{400000}}) {
      cases.push_back({std::string(test_data::KindName(kind)) + " " + std::to_string(size),
                       test_data::Generate(kind, size),
                       {1000, 1, false}});
    }
  }
  return cases;
}

// What the strip's code stream decodes to: the data, or its differences.
Bytes StripBytes(const StripCase& c) {
  if (!c.Layout.Differencing) return c.Data;
  return test_data::HorizontalDifferences(c.Data, size_t(c.Layout.Width) * c.Layout.SamplesPerPixel,
                                          c.Layout.SamplesPerPixel);
}

// The expansion's sizes, then odd ones that stop calls and refills
// everywhere in the strings and codes.
constexpr BlockConfig BlockConfigs[] = {{25000, 25000}, {4093, 1}, {7, 3}, {1, 25000}};

TEST(LzwLibtiff, LibtiffStripsDecodeByteForByte) {
  for (const StripCase& c : StripCases()) {
    SCOPED_TRACE(c.Name);
    const Bytes code = test_data::WriteLibtiffStrip(c.Data, c.Layout).Code;
    ASSERT_FALSE(code.empty());
    const Bytes expected = StripBytes(c);
    const lzw_reference::Decoding reference = lzw_reference::Decode(code);
    ASSERT_TRUE(reference.Ok);
    ASSERT_TRUE(reference.Bytes == expected) << "the reference decoder disagrees with libtiff";
    for (const BlockConfig& config : BlockConfigs) {
      // Blocks of one byte on the big strips would only repeat the 7-byte case slowly.
      if (config.OutputBlockSize == 1 && expected.size() > 10000) continue;
      SCOPED_TRACE(config.Name());
      const DecodeResult result = DecodeStream(code, expected.size(), config.Options());
      ASSERT_TRUE(result.Ok);
      ASSERT_EQ(result.Output.size(), expected.size());
      size_t wrong = 0, first = expected.size();
      for (size_t i = 0; i < expected.size(); ++i) {
        if (result.Output[i] == expected[i]) continue;
        if (wrong++ == 0) first = i;
      }
      EXPECT_EQ(wrong, 0u) << "first wrong byte at " << first;
      EXPECT_TRUE(result.BlocksIntact);
    }
  }
}

TEST(LzwLibtiff, LibtiffDecodesOurStrips) {
  // Our encoder is given the bytes after differencing; libtiff undoes it.
  for (const StripCase& c : StripCases()) {
    SCOPED_TRACE(c.Name);
    const Bytes bytes = StripBytes(c);
    const Bytes stream = LzwEncode(bytes.data(), bytes.size());
    EXPECT_TRUE(test_data::LibtiffDecodeStrip(stream, c.Data.size(), c.Layout) == c.Data);
  }
}

TEST(LzwLibtiff, OurEncoderWritesLibtiffsBytes) {
  // The same codes, widths, clear codes (a full table, or the compression
  // ratio no better than at the last look: flat images and a change from
  // zeros to random bytes) and end; for no data, the end code alone.
  for (const StripCase& c : StripCases()) {
    SCOPED_TRACE(c.Name);
    const Bytes bytes = StripBytes(c);
    EXPECT_TRUE(LzwEncode(bytes.data(), bytes.size()) == test_data::WriteLibtiffStrip(c.Data, c.Layout).Code);
  }
}

}  // namespace
