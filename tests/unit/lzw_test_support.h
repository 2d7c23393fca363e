// Helpers shared by the LZW decoder tests: a driver that runs a decoder
// over a stream with chosen block sizes, keeping canary bytes around every
// block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "expand/lzw_decoder.h"
#include "expand/lzw_segments.h"
#include "support/lzw_code_writer.h"

namespace lzw_test {

using Bytes = std::vector<uint8_t>;
using test_data::CodeWriter;
using test_data::WidthAt;

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

constexpr uint8_t Canary = 0xA5;
constexpr size_t CanarySize = 64;

// A block with CanarySize canary bytes on either side.
struct GuardedBlock {
  Bytes Storage;
  explicit GuardedBlock(size_t size) : Storage(size + 2 * CanarySize, Canary) {}
  uint8_t* Data() { return Storage.data() + CanarySize; }
  size_t Size() const { return Storage.size() - 2 * CanarySize; }
  bool CanariesIntact() const {
    for (size_t i = 0; i < CanarySize; ++i) {
      if (Storage[i] != Canary || Storage[Storage.size() - 1 - i] != Canary) return false;
    }
    return true;
  }
};

// Hands out a stream in pieces of at most Chunk bytes.
struct StreamSource {
  const Bytes* Stream = nullptr;
  size_t Position = 0;
  size_t Chunk = 25000;
  bool FailRefill = false;  // the refill reports failure instead of giving bytes
  GuardedBlock* Input = nullptr;
  size_t Refills = 0;
};

inline bool RefillFromStream(LzwDecoder& decoder) {
  StreamSource& source = *static_cast<StreamSource*>(decoder.RefillContext);
  ++source.Refills;
  if (source.FailRefill) return false;
  const size_t left = source.Stream->size() - source.Position;
  const size_t n = left < source.Chunk ? left : source.Chunk;
  if (n > 0) std::memcpy(source.Input->Data(), source.Stream->data() + source.Position, n);
  source.Position += n;
  decoder.InputBlock = source.Input->Data();
  decoder.InputCount = uint16_t(n);
  return true;
}

struct DecodeOptions {
  uint16_t OutputBlockSize = 25000;
  size_t RefillChunk = 25000;
  uint16_t DictionaryExponent = 3;
  size_t DictionarySize = 30000;
  bool FailRefill = false;
  bool History = true;              // a history block of exactly the bytes it needs
  LzwSegments* Segments = nullptr;  // the segments' helper, if any
};

// The output block and refill sizes of one run.
struct BlockConfig {
  uint16_t OutputBlockSize;
  size_t RefillChunk;

  DecodeOptions Options() const {
    DecodeOptions options;
    options.OutputBlockSize = OutputBlockSize;
    options.RefillChunk = RefillChunk;
    return options;
  }
  std::string Name() const {
    return "block " + std::to_string(OutputBlockSize) + ", refill " + std::to_string(RefillChunk);
  }
};

struct DecodeResult {
  bool Ok = false;
  Bytes Output;                   // the bytes of the successful calls
  Bytes Placed;                   // the bytes of every call, a failing one's included
  std::vector<size_t> CallSizes;  // OutputCount of each call, the final one included
  bool BlocksIntact = true;       // no byte written around the three blocks
};

// Sets up a decoder as the archive expansion does and calls DecodeBlock
// until it fails or returns 0 bytes. A run that has produced far more
// than limit bytes counts as a failure rather than looping on.
class DecoderRig {
 public:
  explicit DecoderRig(const DecodeOptions& options = {})
      : options_(options),
        input_(options.RefillChunk),
        output_(options.OutputBlockSize),
        dictionary_(options.DictionarySize),
        history_(DecoderHistoryBytes(options.OutputBlockSize)) {
    SetDecoderParameters(decoder_, input_.Data(), RefillFromStream, &source_, output_.Data(), options.OutputBlockSize,
                         dictionary_.Data(), options.DictionaryExponent);
    if (options.History) SetDecoderHistory(decoder_, history_.Data(), history_.Size());
    SetDecoderSegments(decoder_, options.Segments);
    source_.Input = &input_;
    source_.Chunk = options.RefillChunk;
    source_.FailRefill = options.FailRefill;
  }

  LzwDecoder& Decoder() { return decoder_; }

  // Starts a new stream, as the user does before each member.
  void Start(const Bytes& stream) {
    stream_ = stream;
    source_.Stream = &stream_;
    source_.Position = 0;
    decoder_.InputCount = 0;
    ResetDecoder(decoder_);
  }

  DecodeResult Run(size_t limit) {
    DecodeResult result;
    for (;;) {
      const bool ok = DecodeBlock(decoder_);
      result.CallSizes.push_back(decoder_.OutputCount);
      result.Placed.insert(result.Placed.end(), output_.Data(), output_.Data() + decoder_.OutputCount);
      if (!ok) break;
      if (decoder_.OutputCount == 0) {
        result.Ok = true;
        break;
      }
      result.Output.insert(result.Output.end(), output_.Data(), output_.Data() + decoder_.OutputCount);
      if (result.Output.size() > limit + options_.OutputBlockSize) break;
    }
    result.BlocksIntact = input_.CanariesIntact() && output_.CanariesIntact() && dictionary_.CanariesIntact() &&
                          history_.CanariesIntact();
    return result;
  }

  StreamSource& Source() { return source_; }

 private:
  DecodeOptions options_;
  GuardedBlock input_;
  GuardedBlock output_;
  GuardedBlock dictionary_;
  GuardedBlock history_;
  LzwDecoder decoder_{};
  StreamSource source_;
  Bytes stream_;
};

inline DecodeResult DecodeStream(const Bytes& stream, size_t limit, const DecodeOptions& options = {}) {
  DecoderRig rig(options);
  rig.Start(stream);
  return rig.Run(limit);
}

}  // namespace lzw_test
