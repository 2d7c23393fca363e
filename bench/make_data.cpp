// Writes the benchmarks' generated data to a file, for the runs of whole
// programs in bench/scaling_bench.py:
//   bench_make_data KIND BYTES FILE     KIND: random text binary photo zeros runs
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_data.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_make_data KIND BYTES FILE\n");
    return 2;
  }
  using test_data::Kind;
  for (const Kind kind : {Kind::Random, Kind::Text, Kind::Binary, Kind::Photo, Kind::Zeros, Kind::Runs}) {
    if (std::strcmp(argv[1], test_data::KindName(kind)) != 0) continue;
    const test_data::Bytes data = test_data::Generate(kind, std::strtoull(argv[2], nullptr, 10));
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr || std::fwrite(data.data(), 1, data.size(), out) != data.size() || std::fclose(out) != 0) {
      std::perror(argv[3]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "bench_make_data: no kind %s\n", argv[1]);
  return 2;
}
