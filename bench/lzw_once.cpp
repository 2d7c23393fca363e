// Decodes one stream once, with DecodeBlock or with libtiff, for counting
// the instructions of the decode alone under callgrind
// (scripts/instructions.sh collects only inside DecodeWithOurs or
// DecodeWithLibtiff).
//   bench_lzw_once KIND SIZE ours|libtiff
// Prints the stream's decoded bytes and its number of codes.
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "expand/lzw_decoder.h"
#include "our_decoder.h"
#include "support/test_data.h"
#include "support/tiff_strip.h"

namespace {

using test_data::Bytes;

constexpr size_t RowBytes = 25000;

[[gnu::noinline]] size_t DecodeWithOurs(bench::OurDecoder& ours, const Bytes& code) {
  return ours.Decode(code, nullptr);
}

[[gnu::noinline]] size_t DecodeWithLibtiff(TIFF* tiff, Bytes& buffer) {
  return size_t(TIFFReadEncodedStrip(tiff, 0, buffer.data(), tmsize_t(buffer.size())));
}

// The codes of a stream that the reference rules read, the end code included.
size_t CountCodes(const Bytes& code) {
  size_t bit = 0, codes = 0;
  unsigned next = FirstFreeCode;
  bool first = true;
  for (;;) {
    const unsigned width = CodeWidth(next);
    unsigned value = 0;
    for (unsigned i = 0; i < width; ++i, ++bit) value = value << 1 | ((code[bit / 8] >> (7 - bit % 8)) & 1);
    ++codes;
    if (value == EndCode) return codes;
    if (value == ClearCode) {
      next = FirstFreeCode;
      first = true;
      continue;
    }
    if (!first) ++next;
    first = false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s random|text|binary|photo|zeros SIZE ours|libtiff\n", argv[0]);
    return 2;
  }
  const test_data::Kind kinds[] = {test_data::Kind::Random, test_data::Kind::Text, test_data::Kind::Binary,
                                   test_data::Kind::Photo, test_data::Kind::Zeros};
  const test_data::Kind* kind = nullptr;
  for (const test_data::Kind& k : kinds) {
    if (std::string(test_data::KindName(k)) == argv[1]) kind = &k;
  }
  const size_t size = std::strtoul(argv[2], nullptr, 10);
  if (kind == nullptr || size == 0 || size % RowBytes != 0) {
    std::fprintf(stderr, "%s: a kind and a size of whole 25,000-byte rows\n", argv[0]);
    return 2;
  }
  const Bytes data = test_data::Generate(*kind, size);
  const test_data::LibtiffStrip strip = test_data::WriteLibtiffStrip(data, {uint32_t(RowBytes), 1, false});
  size_t decoded;
  if (std::string(argv[3]) == "ours") {
    bench::OurDecoder ours;
    decoded = DecodeWithOurs(ours, strip.Code);
  } else {
    test_data::MemoryTiff file(strip.File, "r");
    Bytes buffer(size);
    decoded = DecodeWithLibtiff(file.Handle(), buffer);
  }
  std::printf("%zu bytes %zu codes\n", decoded, CountCodes(strip.Code));
  return decoded == size ? 0 : 1;
}
