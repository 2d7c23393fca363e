/*
 * Turns a raw sector image into an IMD or TD0 file held in a string. Imd and Td0 walk cylinder,
 * head and interleaved sector, cut each sector out of raw by its index, and pick a way of storing
 * it from its content and marks. For the advanced form Td0 passes all but the header through
 * Lzhuf, which drives a Model symbol by symbol. raw must cover the whole geometry, since substr
 * throws once a sector starts past its end.
 */
#include "support/diskette_archive_writer.h"

#include <vector>

namespace archives {
namespace {

uint32_t SizeCode(uint32_t bytes) {
  uint32_t code = 0;
  while ((128u << code) < bytes) ++code;
  return code;
}

void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}

// A bitwise 16-bit CRC, high bit first, starting from 0; the mask drops the bit that each shift
// moves out at the top.
uint32_t Crc(const std::string& bytes) {
  uint32_t crc = 0;
  for (const char c : bytes) {
    crc ^= uint32_t{static_cast<uint8_t>(c)} << 8;
    for (int i = 0; i < 8; ++i) crc = ((crc & 0x8000) != 0 ? crc << 1 ^ 0xA097 : crc << 1) & 0xFFFF;
  }
  return crc;
}

// The sectors of a track in an interleaved order: 1, 3, 5, ..., 2, 4, ...
std::vector<uint32_t> Interleaved(uint32_t sectors) {
  std::vector<uint32_t> order;
  for (uint32_t s = 1; s <= sectors; s += 2) order.push_back(s);
  for (uint32_t s = 2; s <= sectors; s += 2) order.push_back(s);
  return order;
}

bool AllOneByte(const std::string& sector) { return sector.find_first_not_of(sector[0]) == std::string::npos; }

bool TwoBytePattern(const std::string& sector) {
  for (std::size_t i = 2; i < sector.size(); ++i) {
    if (sector[i] != sector[i % 2]) return false;
  }
  return true;
}

// Teledisk's run-length blocks: runs of a repeated 2-byte pattern, the
// rest as literal blocks of up to 255 bytes.
std::string RunLength(const std::string& sector) {
  std::string out;
  std::size_t i = 0;
  std::string literal;
  const auto flush = [&] {
    for (std::size_t at = 0; at < literal.size(); at += 255) {
      const std::string part = literal.substr(at, 255);
      out += '\0';
      out += static_cast<char>(part.size());
      out += part;
    }
    literal.clear();
  };
  while (i < sector.size()) {
    std::size_t repeats = 1;
    while (i + 2 * (repeats + 1) <= sector.size() && repeats < 255 &&
           sector.compare(i + 2 * repeats, 2, sector, i, 2) == 0) {
      ++repeats;
    }
    // A run block costs 4 bytes, so it pays from 3 pairs (6 bytes) on. Pending literals must go
    // out first to keep the order: ABABABC becomes 1, 3, A, B, then 0, 1, C.
    if (repeats >= 3) {
      flush();
      out += '\1';
      out += static_cast<char>(repeats);
      out += sector.substr(i, 2);
      i += 2 * repeats;
    } else {
      literal += sector[i++];
    }
  }
  flush();
  return out;
}

// The adaptive Huffman code of LZHUF, kept as the decoder keeps it.
class Model {
 public:
  // Every leaf starts with a count of 1; nodes are then paired upward, 0 and 1 under 314, 2 and 3
  // under 315, to the root at 626. Counts never fall from one node to the next and brothers stay
  // adjacent, which Update relies on.
  Model() {
    for (int i = 0; i < Chars; ++i) {
      freq_[i] = 1;
      son_[i] = i + Table;
      parent_[i + Table] = i;
    }
    for (int i = 0, j = Chars; j <= Root; i += 2, ++j) {
      freq_[j] = freq_[i] + freq_[i + 1];
      son_[j] = i;
      parent_[i] = parent_[i + 1] = j;
    }
    // Larger than the root's count can get, so that the scan in Update stops there.
    freq_[Table] = 0xFFFF;
    parent_[Root] = 0;
  }

  // The code of c from the root down, then the model updated.
  void Encode(int c, std::vector<bool>& bits) {
    std::vector<bool> reversed;
    for (int k = parent_[c + Table]; k != Root; k = parent_[k]) reversed.push_back((k & 1) != 0);
    bits.insert(bits.end(), reversed.rbegin(), reversed.rend());
    // Only after the code is taken, since a decoder can update its model only once it knows c.
    Update(c);
  }

  static constexpr int Chars = 314, Table = Chars * 2 - 1, Root = Table - 1;

 private:
  // Halves the leaf counts, rounding up so that none reaches 0, and builds the inner nodes anew in
  // count order.
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < Table; ++i) {
      if (son_[i] >= Table) {
        freq_[j] = (freq_[i] + 1) / 2;
        son_[j] = son_[i];
        ++j;
      }
    }
    for (int i = 0; j < Table; i += 2, ++j) {
      const int f = freq_[i] + freq_[i + 1];
      // Puts the new node behind the last one not larger than it; the scan ends at its son i + 1
      // at the latest, whose count is below the sum.
      int k = j - 1;
      while (f < freq_[k]) --k;
      ++k;
      for (int m = j; m > k; --m) {
        freq_[m] = freq_[m - 1];
        son_[m] = son_[m - 1];
      }
      freq_[k] = f;
      son_[k] = i;
    }
    for (int i = 0; i < Table; ++i) {
      parent_[son_[i]] = i;
      if (son_[i] < Table) parent_[son_[i] + 1] = i;
    }
  }

  // Adds 1 to the count of c's leaf and of the nodes above it. A node that outgrows its right
  // neighbour changes places with the last node of a smaller count, and the climb goes on from
  // there. In a new model, symbol 0 moves from node 0 to node 313, the last with count 1.
  void Update(int c) {
    if (freq_[Root] == 0x8000) Rebuild();
    c = parent_[c + Table];
    do {
      const int k = ++freq_[c];
      int l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        --l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        const int i = son_[c];
        parent_[i] = l;
        if (i < Table) parent_[i + 1] = l;
        const int j = son_[l];
        son_[l] = i;
        parent_[j] = c;
        if (j < Table) parent_[j + 1] = c;
        son_[c] = j;
        c = l;
      }
    } while ((c = parent_[c]) != 0);
  }

  int freq_[Table + 1] = {};
  int parent_[Table + Chars] = {};
  int son_[Table] = {};
};

}  // namespace

// Each step writes a literal, symbols 0 to 255, or a match: symbol 253 + length, so 256 to 313,
// then the distance less 1 as a coded upper part and 6 plain bits. Neither a length nor an end
// mark is written.
std::string Lzhuf(const std::string& bytes) {
  // The fixed code of a position's upper 6 bits: lengths 3 to 8 for
  // 1, 3, 8, 12, 24 and 16 values, codes in order.
  int length_of[64], code_of[64];
  const int counts[] = {1, 3, 8, 12, 24, 16};
  for (int length = 3, value = 0, code = 0; length <= 8; ++length) {
    for (int n = 0; n < counts[length - 3]; ++n, ++value) {
      length_of[value] = length;
      // code counts as if all codes were 8 bits wide: value 0 takes 0 to 31, so value 1 starts at
      // 32 and becomes 32 >> 4 = 2 in 4 bits.
      code_of[value] = code >> (8 - length);
      code += 1 << (8 - length);
    }
  }
  Model model;
  std::vector<bool> bits;
  const auto put = [&bits](int value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i & 1) != 0);
  };
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t best = 0, distance = 0;
    // A source may overlap the bytes being matched: AAAAA is a literal, then distance 1 with
    // length 4. The nearest of equally long matches wins, and none reaches before the start of
    // bytes.
    for (std::size_t d = 1; d <= 1024 && d <= at; ++d) {
      std::size_t n = 0;
      while (n < 60 && at + n < bytes.size() && bytes[at + n] == bytes[at + n - d]) ++n;
      if (n > best) {
        best = n;
        distance = d;
      }
      if (best == 60) break;
    }
    if (best >= 3) {
      model.Encode(static_cast<int>(253 + best), bits);
      const int position = static_cast<int>(distance - 1);
      put(code_of[position >> 6], length_of[position >> 6]);
      put(position & 0x3F, 6);
      at += best;
    } else {
      model.Encode(static_cast<uint8_t>(bytes[at]), bits);
      ++at;
    }
  }
  std::string out((bits.size() + 7) / 8 + 2, '\0');  // two bytes more, for readers that look ahead
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | 0x80 >> (i % 8));
  }
  return out;
}

std::string Imd(const std::string& raw, const Geometry& g, const Marks& marks) {
  std::string file = "IMD 1.18: 03/01/2027 12:00:00\r\nA diskette written by the tests\r\n\x1A";
  for (uint32_t c = 0; c < g.Cylinders; ++c) {
    for (uint32_t h = 0; h < g.Heads; ++h) {
      const bool maps = c == 1;  // one track with the cylinder and head maps
      file += static_cast<char>(5);
      file += static_cast<char>(c);
      file += static_cast<char>(h | (maps ? 0xC0 : 0));
      file += static_cast<char>(g.Sectors);
      file += static_cast<char>(SizeCode(g.SectorBytes));
      const std::vector<uint32_t> order = Interleaved(g.Sectors);
      for (const uint32_t s : order) file += static_cast<char>(s);
      if (maps) {
        file += std::string(g.Sectors, static_cast<char>(c));
        file += std::string(g.Sectors, static_cast<char>(h));
      }
      for (const uint32_t s : order) {
        // Back to DOS's order: cylinder 1, head 1, sector 3 of the default geometry is (1 * 2 + 1)
        // * 9 + 3 - 1 = 29.
        const uint32_t index = (c * g.Heads + h) * g.Sectors + s - 1;
        const std::string sector = raw.substr(std::size_t{index} * g.SectorBytes, g.SectorBytes);
        const bool bad = marks.Bad.count(index) != 0;
        // Missing wins over bad, and a one-byte fill over deleted data, so a good even sector of
        // one value is stored as 2, not 3.
        if (marks.Missing.count(index) != 0) {
          file += '\0';
        } else if (AllOneByte(sector)) {
          file += static_cast<char>(bad ? 6 : 2);
          file += sector[0];
        } else {
          file += static_cast<char>(bad ? 5 : (s % 2 == 0 ? 3 : 1));  // deleted data on even sectors
          file += sector;
        }
      }
    }
  }
  return file;
}

std::string Td0(const std::string& raw, const Geometry& g, bool advanced, const Marks& marks) {
  std::string header = advanced ? "td" : "TD";
  header +=
      std::string("\0\x2A\x15\x02\x04\x80\x00", 7);  // sequence 0, version 2.1, 500 kb/s, 1.44 MB drive, a comment
  header += static_cast<char>(g.Heads);
  Put16(header, Crc(header));
  std::string body;
  const std::string comment = std::string("A diskette written by the tests") + '\0';
  std::string comment_header;
  Put16(comment_header, static_cast<uint32_t>(comment.size()));
  comment_header += std::string("\x7F\x00\x03\x0C\x00\x00", 6);
  const uint32_t comment_crc = Crc(comment_header + comment);
  Put16(body, comment_crc);
  body += comment_header + comment;
  for (uint32_t c = 0; c < g.Cylinders; ++c) {
    for (uint32_t h = 0; h < g.Heads; ++h) {
      std::string track;
      track += static_cast<char>(g.Sectors);
      track += static_cast<char>(c);
      track += static_cast<char>(h);
      track += static_cast<char>(Crc(track) & 0xFF);
      body += track;
      for (const uint32_t s : Interleaved(g.Sectors)) {
        const uint32_t index = (c * g.Heads + h) * g.Sectors + s - 1;
        const std::string sector = raw.substr(std::size_t{index} * g.SectorBytes, g.SectorBytes);
        const bool missing = marks.Missing.count(index) != 0;
        body += static_cast<char>(c);
        body += static_cast<char>(h);
        body += static_cast<char>(s);
        body += static_cast<char>(SizeCode(g.SectorBytes));
        body += static_cast<char>((marks.Bad.count(index) != 0 ? 0x02 : 0) | (missing ? 0x20 : 0));
        // The low byte of the sector's checksum before any encoding; a missing sector has it too,
        // but no block after it.
        body += static_cast<char>(Crc(sector) & 0xFF);
        if (missing) continue;
        std::string block;
        if (TwoBytePattern(sector)) {
          block = '\1';
          Put16(block, g.SectorBytes / 2);
          block += sector.substr(0, 2);
        } else if (index % 2 == 0) {
          // Chosen by index rather than content, so that ordinary data yields both run-length and
          // plain blocks.
          block = '\2' + RunLength(sector);
        } else {
          block = '\0' + sector;
        }
        // The length counts the leading method byte too, so a pattern block has 5.
        Put16(body, static_cast<uint32_t>(block.size()));
        body += block;
      }
    }
  }
  // Stands where the next track's sector count would be, and so ends the tracks.
  body += '\xFF';
  return header + (advanced ? Lzhuf(body) : body);
}

}  // namespace archives
