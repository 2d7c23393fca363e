/*
 * One loop reads a code, turns it into a string and adds at most one table entry, so the table's
 * size alone gives the next free code and the width of the next code to read.
 */
#include "lzw_reference.h"

#include <algorithm>
#include <bit>
#include <string>

namespace lzw_reference {

Decoding Decode(const uint8_t* stream, size_t size, unsigned dictionary_exponent) {
  Decoding result;
  if (dictionary_exponent > 3) return result;
  const size_t capacity = size_t{512} << dictionary_exponent;

  // table[code] is the string of the code; 256 and 257 stay empty.
  std::vector<std::string> table(258);
  for (unsigned byte = 0; byte < 256; ++byte) table[byte] = std::string(1, char(byte));
  int previous = -1;  // the code before, or -1 after the start and after a clear code
  size_t bit = 0;

  for (;;) {
    const size_t next = table.size();
    // The width grows one code early: with 510 entries it is 9 bits, with 511 already 10.
    const unsigned width = std::max(9u, unsigned(std::bit_width(next + 1)));
    if (bit + width > 8 * size) return result;
    size_t code = 0;
    for (unsigned i = 0; i < width; ++i, ++bit) code = code << 1 | ((stream[bit / 8] >> (7 - bit % 8)) & 1);

    if (code == 256) {
      table.resize(258);
      previous = -1;
      continue;
    }
    if (code == 257) {
      result.Ok = true;
      return result;
    }
    std::string string;
    if (previous < 0) {
      if (code > 255) return result;
      string = table[code];
    } else {
      if (next == capacity || code > next) return result;
      const std::string& before = table[size_t(previous)];
      // A code equal to next names the entry made just below: after 97, code 258 stands for "aa"
      // and then becomes that entry.
      string = code == next ? before + before[0] : table[code];
      table.push_back(before + string[0]);
    }
    result.Bytes.insert(result.Bytes.end(), string.begin(), string.end());
    previous = int(code);
  }
}

}  // namespace lzw_reference
