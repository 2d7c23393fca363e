// Teledisk (.TD0) diskette images, as Sydex's Teledisk writes them and as
// Dave Dunfield's notes on the format describe them: a 12-byte header
// ("TD", or "td" when the rest of the file is in Teledisk 2's advanced
// compression, LZSS with adaptive Huffman codes), its CRC checked; an
// optional comment; then each track's header and its sectors' headers and
// data, stored whole, as a repeated 2-byte pattern or run-length coded.
//
// Pure: the file's bytes in, the diskette's sectors in memory out. Nothing
// in the file is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/pc/drives/diskette/track_image.h"

// True when the bytes start as a Teledisk file does ("TD" or "td").
bool LooksLikeTd0(const uint8_t* bytes, std::size_t size);

// False with a one-line error naming the format and what is wrong ("is a
// Teledisk (TD0) image whose header CRC is wrong").
bool DecodeTd0(const uint8_t* bytes, std::size_t size, TrackImage& image, std::string& error);

// Teledisk's CRC-16 (polynomial A097, starting at 0).
uint16_t Td0Crc(const uint8_t* bytes, std::size_t size);

// Teledisk 2's advanced compression undone: at most most bytes; false when
// the stream would give more.
bool Td0Expand(const uint8_t* bytes, std::size_t size, std::size_t most, std::vector<uint8_t>& out);
