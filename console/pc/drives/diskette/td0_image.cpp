/*
 * Turns the bytes of a Teledisk file into a diskette's sectors. DecodeTd0 checks the header, has
 * Td0Expand undo the compression when the signature is in small letters, skips the comment and
 * then walks the tracks, with p and left moving together as the read position and the bytes that
 * remain. DecodeSector unpacks each stored block, and a TrackImageBuilder gathers the sectors
 * until the end mark, when Finish lays them out. The Expander keeps its window and its code tree
 * from one symbol to the next, so one object serves one stream from its start.
 */
#include "console/pc/drives/diskette/td0_image.h"

#include <cstring>

#include "console/leaf/little_endian.h"

namespace {

const char* const Format = "is a Teledisk (TD0) image ";
// Bounds the memory a small compressed file can claim. It is well above the 4 MiB of sectors the
// builder accepts, as the expanded stream also holds headers.
constexpr std::size_t MostExpanded = 32 * 1024 * 1024;

std::string Track(uint32_t cylinder, uint32_t head) {
  return "track " + std::to_string(cylinder) + " side " + std::to_string(head);
}

// Okumura's and Yoshizaki's LZHUF, as Teledisk uses it: a 4,096-byte
// window first filled with spaces, matches of 3 to 60 bytes, an adaptive
// Huffman code for the 314 literals and lengths, and positions in a fixed
// code for their upper 6 bits and 6 bits as they are.
class Expander {
 public:
  Expander(const uint8_t* bytes, std::size_t size) : in_(bytes), bits_(uint64_t{size} * 8) {
    // Nodes 0 to 313 start as the leaves, each with a count of 1. A son_ value of Table or more
    // marks a leaf and carries its symbol.
    for (int i = 0; i < Chars; ++i) {
      freq_[i] = 1;
      son_[i] = static_cast<int16_t>(i + Table);
      parent_[i + Table] = static_cast<int16_t>(i);
    }
    // Each inner node joins the next two nodes in order, which keeps the counts ascending and puts
    // the root last, at 626 with a count of 314.
    for (int i = 0, j = Chars; j <= Root; i += 2, ++j) {
      freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
      son_[j] = static_cast<int16_t>(i);
      parent_[i] = parent_[i + 1] = static_cast<int16_t>(j);
    }
    // A sentinel above any real count: it stops the search in Update at the end of the table.
    freq_[Table] = 0xFFFF;
    // Ends the climb in Update. Node 0 can stand for no parent because inner nodes come after the
    // nodes they join.
    parent_[Root] = 0;
    std::memset(window_, ' ', sizeof window_);
    // The fixed code of a position's upper 6 bits: 1 code of 3 bits, 3 of
    // 4, 8 of 5, 12 of 6, 24 of 7 and 16 of 8, in order, read through the
    // first 8 bits.
    const int counts[] = {1, 3, 8, 12, 24, 16};
    int code = 0, value = 0;
    // A code shorter than 8 bits fills every slot that begins with it: value 0 (3 bits) takes
    // slots 00 to 1F, value 1 (4 bits) 20 to 2F. The spans add up to exactly 256.
    for (int length = 3; length <= 8; ++length) {
      for (int n = 0; n < counts[length - 3]; ++n, ++value) {
        const int span = 1 << (8 - length);
        for (int b = 0; b < span; ++b) {
          upper_[code + b] = static_cast<uint8_t>(value);
          upper_length_[code + b] = static_cast<uint8_t>(length);
        }
        code += span;
      }
    }
  }

  // The stream carries no length or end code, so running out of bits is the normal end and gives
  // true. False means that the next byte would exceed most; out then holds the bytes up to that
  // limit.
  bool Run(std::size_t most, std::vector<uint8_t>& out) {
    out.clear();
    int r = Window - Longest;
    for (;;) {
      int c = DecodeChar();
      if (c < 0) return true;
      if (c < 256) {
        if (out.size() >= most) return false;
        out.push_back(static_cast<uint8_t>(c));
        window_[r] = static_cast<uint8_t>(c);
        r = (r + 1) & (Window - 1);
        continue;
      }
      const int position = DecodePosition();
      if (position < 0) return true;
      // Position 0 is the byte written last; the mask wraps around the window's start.
      const int from = (r - position - 1) & (Window - 1);
      // Symbol 256 is a match of 3 bytes, 313 one of 60.
      const int length = c - 255 + Threshold;
      for (int k = 0; k < length; ++k) {
        if (out.size() >= most) return false;
        // Copied byte by byte because a match may overlap its own output: position 0 with length 5
        // repeats the last byte five times.
        const uint8_t byte = window_[(from + k) & (Window - 1)];
        out.push_back(byte);
        window_[r] = byte;
        r = (r + 1) & (Window - 1);
      }
    }
  }

 private:
  static constexpr int Window = 4096, Longest = 60, Threshold = 2;
  static constexpr int Chars = 256 - Threshold + Longest;
  static constexpr int Table = Chars * 2 - 1, Root = Table - 1;
  static constexpr uint16_t MostFreq = 0x8000;

  // The next bit; -1 past the end.
  int Bit() {
    if (at_ >= bits_) return -1;
    const int bit = in_[at_ / 8] >> (7 - at_ % 8) & 1;
    ++at_;
    return bit;
  }

  // Walks from the root, each bit choosing one of two neighbouring sons, until it meets a leaf.
  // The tree is updated after the symbol is known, in step with the one the stream was written
  // with.
  int DecodeChar() {
    int c = son_[Root];
    while (c < Table) {
      const int bit = Bit();
      if (bit < 0) return -1;
      c = son_[c + bit];
    }
    c -= Table;
    Update(c);
    return c;
  }

  int DecodePosition() {
    int first = 0;
    for (int i = 0; i < 8; ++i) {
      const int bit = Bit();
      if (bit < 0) return -1;
      first = first << 1 | bit;
    }
    const int high = upper_[first] << 6;
    int low = first;
    // The 8 bits read hold the code and the first of the 6 low bits. A 3-bit code leaves 5 of
    // them, so 1 more is read; an 8-bit code leaves none, so 6 are.
    for (int i = upper_length_[first] - 2; i > 0; --i) {
      const int bit = Bit();
      if (bit < 0) return -1;
      low = low << 1 | bit;
    }
    return high | (low & 0x3F);
  }

  // Halves the counts and builds the tree again, once the root's reaches
  // the limit.
  void Rebuild() {
    // Moves the leaves to the front in their order, halving their counts. Rounding up keeps a
    // count of 1 from becoming 0.
    int j = 0;
    for (int i = 0; i < Table; ++i) {
      if (son_[i] >= Table) {
        freq_[j] = static_cast<uint16_t>((freq_[i] + 1) / 2);
        son_[j] = son_[i];
        ++j;
      }
    }
    // Joins the nodes in pairs again, inserting each new one where the counts stay ascending. The
    // search ends at the pair's own second node at the latest, whose count is no larger than the
    // sum.
    for (int i = 0, k = 0; j < Table; i += 2, ++j) {
      const auto f = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
      freq_[j] = f;
      for (k = j - 1; f < freq_[k]; --k) {
      }
      ++k;
      const auto moved = static_cast<std::size_t>(j - k);
      std::memmove(&freq_[k + 1], &freq_[k], moved * sizeof freq_[0]);
      freq_[k] = f;
      std::memmove(&son_[k + 1], &son_[k], moved * sizeof son_[0]);
      son_[k] = static_cast<int16_t>(i);
    }
    // The moves above left parent_ out of date, so it is derived afresh from son_. An inner node's
    // sons are neighbours and share a parent; a leaf has one entry.
    for (int i = 0; i < Table; ++i) {
      const int k = son_[i];
      parent_[k] = static_cast<int16_t>(i);
      if (k < Table) parent_[k + 1] = static_cast<int16_t>(i);
    }
  }

  // Adds one to the symbol's leaf and to each node above it. The counts must stay ascending, so a
  // node that outgrows its neighbour first changes places with the last node of a smaller count.
  void Update(int symbol) {
    if (freq_[Root] == MostFreq) Rebuild();
    int c = parent_[symbol + Table];
    do {
      const uint16_t k = ++freq_[c];
      int l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        --l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        // Only the subtrees and counts change places; the parents of the moved sons must follow.
        // The climb then goes on from the new place.
        const int i = son_[c];
        parent_[i] = static_cast<int16_t>(l);
        if (i < Table) parent_[i + 1] = static_cast<int16_t>(l);
        const int j = son_[l];
        son_[l] = static_cast<int16_t>(i);
        parent_[j] = static_cast<int16_t>(c);
        if (j < Table) parent_[j + 1] = static_cast<int16_t>(c);
        son_[c] = static_cast<int16_t>(j);
        c = l;
      }
    } while ((c = parent_[c]) != 0);
  }

  const uint8_t* in_;
  uint64_t bits_, at_ = 0;
  uint16_t freq_[Table + 1] = {};
  // Entries below Table are for nodes; those from Table on give the leaf of each symbol.
  int16_t parent_[Table + Chars] = {};
  int16_t son_[Table] = {};
  uint8_t window_[Window] = {};
  uint8_t upper_[256] = {}, upper_length_[256] = {};
};

// One sector's data block (its encoding byte first) into length bytes.
bool DecodeSector(const uint8_t* block, std::size_t size, uint32_t length, std::vector<uint8_t>& data) {
  if (size == 0) return false;
  data.clear();
  const uint8_t* p = block + 1;
  const uint8_t* end = block + size;
  switch (block[0]) {
    case 0:
      if (static_cast<std::size_t>(end - p) < length) return false;
      data.assign(p, p + length);
      return true;
    case 1:  // a count and a 2-byte pattern: the sector filled with it
      if (end - p < 4) return false;
      for (uint32_t i = 0; i < length; ++i) data.push_back(p[2 + i % 2]);
      return true;
    case 2:
      while (data.size() < length) {
        if (end - p < 2) return false;
        const uint8_t kind = p[0], count = p[1];
        p += 2;
        if (kind == 0) {  // count bytes as they are
          if (end - p < count) return false;
          data.insert(data.end(), p, p + count);
          p += count;
        } else {  // a pattern of 2^kind bytes, count times
          if (kind > 8) return false;
          const std::size_t pattern = std::size_t{1} << kind;
          if (static_cast<std::size_t>(end - p) < pattern) return false;
          // The test on the size stops a long repeat early. What still overshoots is cut by the
          // resize below.
          for (uint32_t n = 0; n < count && data.size() < length; ++n) data.insert(data.end(), p, p + pattern);
          p += pattern;
        }
      }
      data.resize(length);
      return true;
    default: return false;
  }
}

}  // namespace

uint16_t Td0Crc(const uint8_t* bytes, std::size_t size) {
  uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= uint32_t{bytes[i]} << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1 ^ 0xA097) & 0xFFFF : crc << 1 & 0xFFFF;
  }
  return static_cast<uint16_t>(crc);
}

bool Td0Expand(const uint8_t* bytes, std::size_t size, std::size_t most, std::vector<uint8_t>& out) {
  return Expander(bytes, size).Run(most, out);
}

bool LooksLikeTd0(const uint8_t* bytes, std::size_t size) {
  return size >= 12 && (std::memcmp(bytes, "TD", 2) == 0 || std::memcmp(bytes, "td", 2) == 0);
}

bool DecodeTd0(const uint8_t* bytes, std::size_t size, TrackImage& image, std::string& error) {
  if (!LooksLikeTd0(bytes, size)) {
    error = "is no Teledisk (TD0) image";
    return false;
  }
  // The CRC covers the first 10 bytes and is stored in the next two, low byte first.
  if (Td0Crc(bytes, 10) != Little16(bytes + 10)) {
    error = std::string(Format) + "whose header CRC is wrong";
    return false;
  }
  if (bytes[2] != 0) {
    error = std::string(Format) + "that is part " + std::to_string(bytes[2] + 1) +
            " of an image in several files, which tnsetup does not read";
    return false;
  }
  const bool compressed = bytes[0] == 't';
  std::vector<uint8_t> expanded;
  const uint8_t* p = bytes + 12;
  std::size_t left = size - 12;
  if (compressed) {
    // The version is held times ten: 15 is shown as 1.5.
    if (bytes[4] < 20) {
      error = std::string(Format) + "in the advanced compression of Teledisk " + std::to_string(bytes[4] / 10) + "." +
              std::to_string(bytes[4] % 10) + ", which tnsetup does not read";
      return false;
    }
    if (!Td0Expand(p, left, MostExpanded, expanded)) {
      error = std::string(Format) + "that expands to more than any diskette holds";
      return false;
    }
    p = expanded.data();
    left = expanded.size();
  }
  if ((bytes[7] & 0x80) != 0) {  // a comment
    // The comment has a 10-byte header of its own, with the text's length at offset 2. The first
    // test must come first, as it guards both the subtraction and the read.
    if (left < 10 || left - 10 < Little16(p + 2)) {
      error = std::string(Format) + "cut short in its comment";
      return false;
    }
    const std::size_t skip = 10 + std::size_t{Little16(p + 2)};
    p += skip;
    left -= skip;
  }
  TrackImageBuilder builder(Format);
  for (;;) {
    if (left == 0) {
      error = std::string(Format) + "cut short: its last track is not marked";
      return false;
    }
    // Tested before the header's length, since the end mark needs no full header after it.
    if (p[0] == 0xFF) break;
    if (left < 4) {
      error = std::string(Format) + "cut short in a track's header";
      return false;
    }
    // The top bit is not part of the side. A side above 1 passes here and is refused by Finish.
    const uint32_t count = p[0], cylinder = p[1], head = p[2] & 0x7F;
    const std::string where = Track(cylinder, head);
    p += 4;
    left -= 4;
    for (uint32_t i = 0; i < count; ++i) {
      if (left < 6) {
        error = std::string(Format) + "cut short in " + where;
        return false;
      }
      const uint8_t number = p[2], size_code = p[3], flags = p[4];
      p += 6;
      left -= 6;
      if (size_code > 6) {
        error = std::string(Format) + "whose " + where + " has a sector of size code " + std::to_string(size_code);
        return false;
      }
      const uint32_t length = 128u << size_code;
      std::vector<uint8_t> data;
      // Without a block the sector is still added, with no data, so that it has its place in the
      // layout and reads as an error.
      if ((flags & 0x30) == 0) {  // a data block follows
        if (left < 2 || left - 2 < Little16(p)) {
          error = std::string(Format) + "cut short in " + where;
          return false;
        }
        const std::size_t block = Little16(p);
        if (!DecodeSector(p + 2, block, length, data)) {
          error = std::string(Format) + "whose " + where + " has a damaged sector (" + std::to_string(number) + ")";
          return false;
        }
        p += 2 + block;
        left -= 2 + block;
      }
      if (!builder.Add(cylinder, head, number, length, std::move(data), (flags & 0x02) != 0, error)) return false;
    }
  }
  return builder.Finish(image, error);
}
