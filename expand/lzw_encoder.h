// TIFF 6.0 LZW encoder, the counterpart of the decoder in lzw_decoder.h:
// codes most significant bit first with the early width change, a clear
// code at the start, another clear code whenever the next free code would
// reach 4,094 or the compression ratio stops improving, and the end code
// last. It writes the very bytes that libtiff's LZW encoder writes for the
// same data, clear codes included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> LzwEncode(const uint8_t* data, size_t size);
