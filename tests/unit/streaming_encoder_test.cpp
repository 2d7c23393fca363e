// The encoder fed in pieces makes the same code stream as in one call,
// whatever the pieces' sizes and however often Output is taken between
// them. The one-call stream is checked against libtiff's and against the
// decoder in the LZW tests.

#include <gtest/gtest.h>

#include <random>

#include "expand/lzw_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Sample(const char* kind, size_t size) {
  std::mt19937 rng(11);
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) {
    const std::string k = kind;
    data[i] = k == "zeros" ? 0 : k == "random" ? uint8_t(rng()) : uint8_t("Tessalin outlines "[i % 18] + (i / 997) % 3);
  }
  return data;
}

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
  for (const char* kind : {"zeros", "random", "text"}) {
    for (const size_t size : {size_t(0), size_t(1), size_t(2), size_t(70000), size_t(300000)}) {
      const Bytes data = Sample(kind, size);
      const Bytes whole = LzwEncode(data.data(), data.size());
      for (const size_t piece : {size_t(1), size_t(3), size_t(4093), size_t(65536)}) {
        SCOPED_TRACE(std::string(kind) + " " + std::to_string(size) + " in pieces of " + std::to_string(piece));
        EXPECT_TRUE(EncodeInPieces(data, piece, true) == whole);
        EXPECT_TRUE(EncodeInPieces(data, piece, false) == whole);
      }
    }
  }
}

}  // namespace
