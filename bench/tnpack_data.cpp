// The data of bench/tnpack_bench.sh: for text, binary-like and random bytes,
// KIND.RAW (16,000,000 bytes, which tnpack packs as one member) and
// KIND.TIF, the same bytes as one LZW strip of an 8-bit grey image 25,000
// pixels wide, as libtiff writes it, for tiffcp to decode.
//   bench_tnpack_data FOLDER

#include <cstdio>
#include <string>

#include "support/test_data.h"
#include "support/tiff_strip.h"

namespace {

bool WriteWhole(const std::string& path, const test_data::Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_tnpack_data FOLDER\n");
    return 2;
  }
  constexpr uint32_t RowBytes = 25000;
  constexpr size_t Size = 640 * RowBytes;
  const std::string folder = argv[1];
  for (const test_data::Kind kind : {test_data::Kind::Text, test_data::Kind::Binary, test_data::Kind::Random}) {
    std::string name = test_data::KindName(kind);
    for (char& c : name) c = char(c - 'a' + 'A');
    const test_data::Bytes data = test_data::Generate(kind, Size);
    const test_data::LibtiffStrip strip =
        test_data::WriteLibtiffStrip(data, test_data::StripLayout{RowBytes, 1, false});
    if (strip.File.empty() || !WriteWhole(folder + "/" + name + ".RAW", data) ||
        !WriteWhole(folder + "/" + name + ".TIF", strip.File)) {
      std::fprintf(stderr, "bench_tnpack_data: cannot write the %s data in %s\n", name.c_str(), folder.c_str());
      return 1;
    }
  }
  return 0;
}
