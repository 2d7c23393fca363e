// Writing one archive member: the header and the LZW code stream of a
// file's bytes, read and encoded piece by piece, so that any input, however
// large or endless, is packed in bounded memory.
#pragma once

#include <cstdint>
#include <string>

// The largest sizes a member header describes: the compressed size is a
// 32-bit field, and so is the original size that tnpack keeps; a DOS file
// cannot be larger either.
struct MemberLimits {
  uint64_t OriginalMax = UINT32_MAX;
  uint64_t CompressedMax = UINT32_MAX;
};

// Appends the member called name, holding the bytes read from the file
// descriptor input (named input_path in messages), to the archive open as
// out, at offset, which it moves past the member. False with error set when
// the input cannot be read, the archive written, or the input is larger
// than limits allow; what was written past offset is then of no use.
bool WriteMember(int input, const std::string& input_path, const std::string& name, int out, uint64_t& offset,
                 const MemberLimits& limits, std::string& error);
