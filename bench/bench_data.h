// Generated inputs for the benchmarks: bytes of the kinds that an
// installation carries (text, executables, images) and the two extremes
// (random bytes, long zero runs). Deterministic, so runs compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

enum class Kind { Random, Text, Binary, Photo, Zeros };

const char* KindName(Kind kind);
Bytes Generate(Kind kind, size_t size);

}  // namespace bench
