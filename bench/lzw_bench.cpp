// DecodeBlock throughput against libtiff's LZW decoder, on streams that
// libtiff itself wrote, so that both decoders read identical bytes.
//
//   lzw/KIND/SIZE/ours        DecodeBlock with 25,000-byte input, output
//                             and 30,000-byte dictionary blocks, as the
//                             expansion drives it (each refill copies the
//                             next 25,000 compressed bytes into the input
//                             block)
//   lzw/KIND/SIZE/ours_here   the same with the segments' helper on this
//                             thread (4 MB and up): what its path costs
//   lzw/KIND/SIZE/ours_workers  with the helper's worker threads, as many as
//                             the expansion starts here (4 MB and up)
//   lzw/KIND/SIZE/tiff_strip  TIFFReadEncodedStrip of the whole strip into
//                             one buffer: libtiff's fastest mode
//   lzw/KIND/SIZE/tiff_rows   the same strip read as rows of 25,000 bytes
//                             with TIFFReadScanline: libtiff's decoder
//                             resumed for every 25,000-byte block, the
//                             like of DecodeBlock's blocks
//
// Every size is one stream decoded again and again, but for 25KBx40: 40
// different streams of 25,000 bytes (the data of 1MB cut into pieces,
// each its own strip) decoded one after the other, as the members of an
// archive come. A single 25,000-byte stream decoded again and again lets
// the branch predictor learn it by heart, which no installation sees.
//
// The image is 25,000 pixels wide, 8-bit grey, one LZW strip, no
// predictor; sizes are whole rows. libtiff reads the file from memory as a
// mapped file, so its raw strip costs it no copy.

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "expand/lzw_decoder.h"
#include "expand/lzw_segments.h"
#include "our_decoder.h"
#include "support/test_data.h"
#include "support/tiff_strip.h"

namespace {

using bench::OurDecoder;
using test_data::Bytes;
using test_data::Kind;

constexpr uint32_t RowBytes = 25000;

struct Stream {
  Bytes Data;
  Bytes File;  // the TIFF file
  Bytes Code;  // its strip's compressed bytes
};

// The streams of one benchmark, decoded in turn.
struct StreamSet {
  std::vector<Stream> Streams;
  size_t Bytes = 0;  // decoded bytes of all of them
  size_t Code = 0;   // compressed bytes of all of them
};

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench_lzw: %s\n", why.c_str());
  std::exit(2);
}

// `count` streams of `size` bytes each, cut from data of the kind.
const StreamSet& SetOf(Kind kind, size_t size, size_t count) {
  static std::map<std::tuple<int, size_t, size_t>, std::unique_ptr<StreamSet>> cache;
  auto& slot = cache[{int(kind), size, count}];
  if (slot) return *slot;
  slot = std::make_unique<StreamSet>();
  StreamSet& set = *slot;
  const Bytes data = test_data::Generate(kind, size * count);
  for (size_t i = 0; i < count; ++i) {
    Stream s;
    s.Data.assign(data.begin() + ptrdiff_t(i * size), data.begin() + ptrdiff_t((i + 1) * size));
    test_data::LibtiffStrip strip = test_data::WriteLibtiffStrip(s.Data, {RowBytes, 1, false});
    if (strip.Code.empty()) Die("libtiff did not write the strip");
    s.File = std::move(strip.File);
    s.Code = std::move(strip.Code);
    // Our decoder must give back the data before it is timed.
    OurDecoder ours;
    Bytes check;
    if (ours.Decode(s.Code, &check) != size || check != s.Data)
      Die(std::string("our decoder differs on ") + test_data::KindName(kind));
    set.Bytes += size;
    set.Code += s.Code.size();
    set.Streams.push_back(std::move(s));
  }
  return set;
}

// How the segments between clear codes are decoded.
enum class Segments { None, Here, Workers };

void Ours(benchmark::State& state, Kind kind, size_t size, size_t count, Segments segments = Segments::None) {
  const StreamSet& set = SetOf(kind, size, count);
  OurDecoder ours;
  LzwSegmentsHandle helper;
  if (segments == Segments::Here) helper = MakeLzwSegmentsOnThisThread();
  if (segments == Segments::Workers && SegmentWorkersAvailable() > 0)
    helper = MakeLzwSegments(SegmentWorkersAvailable());
  ours.Segments = helper.get();
  for (auto _ : state) {
    for (const Stream& s : set.Streams) {
      if (ours.Decode(s.Code, nullptr) != size) Die("DecodeBlock failed or gave fewer bytes");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.Bytes));
  state.counters["ratio"] = double(set.Bytes) / double(set.Code);
}

// The files of a set, open in libtiff for reading.
struct OpenFiles {
  std::vector<std::unique_ptr<test_data::MemoryTiff>> Files;
  explicit OpenFiles(const StreamSet& set) {
    for (const Stream& s : set.Streams) Files.push_back(std::make_unique<test_data::MemoryTiff>(s.File, "r"));
  }
};

void TiffStrip(benchmark::State& state, Kind kind, size_t size, size_t count) {
  const StreamSet& set = SetOf(kind, size, count);
  const OpenFiles open(set);
  Bytes buffer(size);
  for (size_t i = 0; i < count; ++i) {
    if (TIFFReadEncodedStrip(open.Files[i]->Handle(), 0, buffer.data(), tmsize_t(size)) != tmsize_t(size) ||
        buffer != set.Streams[i].Data) {
      Die("libtiff strip differs");
    }
  }
  for (auto _ : state) {
    for (const auto& file : open.Files) {
      if (TIFFReadEncodedStrip(file->Handle(), 0, buffer.data(), tmsize_t(size)) != tmsize_t(size))
        Die("libtiff strip");
      benchmark::DoNotOptimize(buffer.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.Bytes));
}

void TiffRows(benchmark::State& state, Kind kind, size_t size, size_t count) {
  const StreamSet& set = SetOf(kind, size, count);
  const OpenFiles open(set);
  Bytes row(RowBytes);
  const uint32_t rows = uint32_t(size / RowBytes);
  for (size_t i = 0; i < count; ++i) {
    for (uint32_t r = 0; r < rows; ++r) {
      if (TIFFReadScanline(open.Files[i]->Handle(), row.data(), r) != 1 ||
          std::memcmp(row.data(), set.Streams[i].Data.data() + size_t(r) * RowBytes, RowBytes) != 0) {
        Die("libtiff rows differ");
      }
    }
  }
  for (auto _ : state) {
    for (const auto& file : open.Files) {
      for (uint32_t r = 0; r < rows; ++r) {
        if (TIFFReadScanline(file->Handle(), row.data(), r) != 1) Die("libtiff row");
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
      }
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.Bytes));
}

struct SizeCase {
  const char* Name;
  size_t Bytes;  // of each stream
  size_t Count;  // streams
};

void RegisterAll() {
  static const Kind Kinds[] = {Kind::Random, Kind::Text, Kind::Binary, Kind::Photo, Kind::Zeros};
  static const SizeCase Sizes[] = {
      {"25KB", 1 * RowBytes, 1}, {"25KBx40", 1 * RowBytes, 40}, {"250KB", 10 * RowBytes, 1},
      {"1MB", 40 * RowBytes, 1}, {"4MB", 160 * RowBytes, 1},    {"16MB", 640 * RowBytes, 1},
  };
  for (Kind kind : Kinds) {
    for (const SizeCase& size : Sizes) {
      const std::string base = std::string("lzw/") + test_data::KindName(kind) + "/" + size.Name + "/";
      const size_t bytes = size.Bytes, count = size.Count;
      benchmark::RegisterBenchmark((base + "ours").c_str(), [kind, bytes, count](benchmark::State& st) {
        Ours(st, kind, bytes, count);
      })->Unit(benchmark::kMicrosecond);
      if (bytes >= 160 * RowBytes) {
        for (const auto& [name, how] : {std::pair{"ours_here", Segments::Here}, {"ours_workers", Segments::Workers}}) {
          benchmark::RegisterBenchmark((base + name).c_str(), [kind, bytes, count, how = how](benchmark::State& st) {
            Ours(st, kind, bytes, count, how);
          })->Unit(benchmark::kMicrosecond);
        }
      }
      benchmark::RegisterBenchmark((base + "tiff_strip").c_str(), [kind, bytes, count](benchmark::State& st) {
        TiffStrip(st, kind, bytes, count);
      })->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((base + "tiff_rows").c_str(), [kind, bytes, count](benchmark::State& st) {
        TiffRows(st, kind, bytes, count);
      })->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  TIFFSetWarningHandler(nullptr);
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
