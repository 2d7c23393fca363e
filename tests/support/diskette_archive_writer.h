// ImageDisk (.IMD) and Teledisk (.TD0) files of a raw diskette image, for
// tests, written plainly from the formats' public descriptions (Dave
// Dunfield's ImageDisk documentation and Teledisk notes, Okumura's LZHUF)
// and never by the program's code: sectors out of order, each of the
// formats' ways of storing a sector, sectors marked bad or left out, a
// comment, Teledisk's advanced compression.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace archives {

struct Geometry {
  uint32_t Cylinders = 40, Heads = 2, Sectors = 9, SectorBytes = 512;
};

// Sectors by their index in DOS's order (cylinder, head, sector).
struct Marks {
  std::set<uint32_t> Bad;      // read with a data error
  std::set<uint32_t> Missing;  // no data recorded
};

std::string Imd(const std::string& raw, const Geometry& geometry, const Marks& marks = {});

// advanced: the file after its header in Teledisk 2's LZHUF compression.
std::string Td0(const std::string& raw, const Geometry& geometry, bool advanced, const Marks& marks = {});

// Okumura's LZHUF as Teledisk uses it (a window of spaces, matches of 3 to
// 60 bytes), greedy matches from the last 1,024 bytes.
std::string Lzhuf(const std::string& bytes);

}  // namespace archives
