// DecodeBlock driven over a whole stream as the expansion drives it:
// 25,000-byte input and output blocks, a 30,000-byte dictionary block and a
// history block, each refill copying the next compressed bytes into the input block;
// with a segments' helper where one is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "expand/lzw_decoder.h"
#include "expand/lzw_segments.h"

namespace bench {

struct OurDecoder {
  static constexpr size_t BlockSize = 25000;
  static constexpr size_t DictionarySize = 30000;

  std::unique_ptr<uint8_t[]> Input{new uint8_t[BlockSize]};
  std::unique_ptr<uint8_t[]> Output{new uint8_t[BlockSize]};
  std::unique_ptr<uint8_t[]> Dictionary{new uint8_t[DictionarySize]};
  std::unique_ptr<uint8_t[]> History{new uint8_t[DecoderHistoryBytes(BlockSize)]};
  LzwSegments* Segments = nullptr;  // the segments' helper, if any
  const std::vector<uint8_t>* Code = nullptr;
  size_t Consumed = 0;
  LzwDecoder Decoder{};

  static bool Refill(LzwDecoder& d) {
    OurDecoder& self = *static_cast<OurDecoder*>(d.RefillContext);
    const size_t left = self.Code->size() - self.Consumed;
    const size_t n = left < BlockSize ? left : BlockSize;
    std::memcpy(d.InputBlock, self.Code->data() + self.Consumed, n);
    self.Consumed += n;
    d.InputCount = uint16_t(n);
    return true;
  }

  // The decoded byte count (0 when DecodeBlock fails); the bytes go to
  // check when it is given.
  size_t Decode(const std::vector<uint8_t>& code, std::vector<uint8_t>* check) {
    Code = &code;
    Consumed = 0;
    SetDecoderParameters(Decoder, Input.get(), &Refill, this, Output.get(), uint16_t(BlockSize), Dictionary.get(), 3);
    SetDecoderHistory(Decoder, History.get(), DecoderHistoryBytes(BlockSize));
    SetDecoderSegments(Decoder, Segments);
    ResetDecoder(Decoder);
    size_t total = 0;
    for (;;) {
      if (!DecodeBlock(Decoder)) return 0;
      if (Decoder.OutputCount == 0) return total;
      total += Decoder.OutputCount;
      if (check) check->insert(check->end(), Output.get(), Output.get() + Decoder.OutputCount);
    }
  }
};

}  // namespace bench
