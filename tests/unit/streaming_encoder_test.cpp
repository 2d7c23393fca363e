// The encoder fed in pieces makes the same code stream as in one call,
// whatever the pieces' sizes and however often Output is taken between
// them. The one-call stream is checked against libtiff's and against the
// decoder in the LZW tests.

#include <gtest/gtest.h>

#include "expand/lzw_encoder.h"
#include "support/test_data.h"

namespace {

using test_data::Bytes;
using test_data::Kind;

Bytes EncodeInPieces(const Bytes& data, size_t piece, bool take_between) {
  LzwEncoder encoder;
  StartLzwEncoder(encoder);
  Bytes out;
  for (size_t at = 0; at < data.size(); at += piece) {
    FeedLzwEncoder(encoder, data.data() + at, std::min(piece, data.size() - at));
    if (take_between) {
      out.insert(out.end(), encoder.Output.begin(), encoder.Output.end());
      encoder.Output.clear();
    }
  }
  FinishLzwEncoder(encoder);
  out.insert(out.end(), encoder.Output.begin(), encoder.Output.end());
  return out;
}

TEST(StreamingEncoder, PiecesMakeTheOneCallStream) {
  // Sizes across several table clears, and the smallest inputs.
  for (const Kind kind : {Kind::Zeros, Kind::Random, Kind::Text}) {
    for (const size_t size : {size_t(0), size_t(1), size_t(2), size_t(70000), size_t(300000)}) {
      const Bytes data = test_data::Generate(kind, size);
      const Bytes whole = LzwEncode(data.data(), data.size());
      for (const size_t piece : {size_t(1), size_t(3), size_t(4093), size_t(65536)}) {
        SCOPED_TRACE(std::string(test_data::KindName(kind)) + " " + std::to_string(size) + " in pieces of " +
                     std::to_string(piece));
        EXPECT_TRUE(EncodeInPieces(data, piece, true) == whole);
        EXPECT_TRUE(EncodeInPieces(data, piece, false) == whole);
      }
    }
  }
}

}  // namespace
