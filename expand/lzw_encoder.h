// TIFF 6.0 LZW encoder, the counterpart of the decoder in lzw_decoder.h:
// codes most significant bit first with the early width change, a clear
// code at the start, another clear code whenever the next free code would
// reach 4,094 (as libtiff does), and the end code last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> LzwEncode(const uint8_t* data, size_t size);
