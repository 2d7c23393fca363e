// The little-endian fields of structures on a disk (boot sectors, FATs,
// directory entries, partition tables). A leaf: it includes nothing of the
// program.
#pragma once

#include <cstdint>

inline uint32_t Little16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
inline uint32_t Little32(const uint8_t* p) { return Little16(p) | Little16(p + 2) << 16; }
inline void SetLittle16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void SetLittle32(uint8_t* p, uint32_t v) {
  SetLittle16(p, v);
  SetLittle16(p + 2, v >> 16);
}
