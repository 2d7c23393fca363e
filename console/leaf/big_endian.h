// The big-endian fields of the disk formats that emulators write (the VHD
// footer, its dynamic header and block table). A leaf: it includes nothing
// of the program.
#pragma once

#include <cstdint>

inline uint32_t Big16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
inline uint32_t Big32(const uint8_t* p) { return Big16(p) << 16 | Big16(p + 2); }
inline uint64_t Big64(const uint8_t* p) { return uint64_t{Big32(p)} << 32 | Big32(p + 4); }
inline void SetBig32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void SetBig64(uint8_t* p, uint64_t v) {
  SetBig32(p, static_cast<uint32_t>(v >> 32));
  SetBig32(p + 4, static_cast<uint32_t>(v));
}
