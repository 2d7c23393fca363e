// ImageDisk (.IMD) diskette images, as Dave Dunfield's ImageDisk writes
// them: a text header ending in 0x1A, then each track's record (its mode,
// cylinder, head with the flags for the optional maps, sector count and
// size), its sector numbering map, the optional cylinder, head and size
// maps, and each sector's data record (none, whole, or one byte repeated;
// with deleted-data and data-error marks).
//
// Pure: the file's bytes in, the diskette's sectors in memory out. Nothing
// in the file is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/pc/drives/diskette/track_image.h"

// True when the bytes start as an ImageDisk file does ("IMD ").
bool LooksLikeImd(const uint8_t* bytes, std::size_t size);

// False with a one-line error naming the format and what is wrong ("is an
// ImageDisk (IMD) image cut short in track 3 side 1").
bool DecodeImd(const uint8_t* bytes, std::size_t size, TrackImage& image, std::string& error);
