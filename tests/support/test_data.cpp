/*
 * Makes test bytes from seeded xorshift generators or plain arithmetic, so equal arguments give
 * equal bytes on each run. Generate starts a new Rng for its kind and fills simple kinds in place;
 * for the others it passes the Rng and an empty buffer to a helper. Text, binary and run data are
 * made in whole pieces and then cut to size. Each draw moves the generator on, so adding, dropping
 * or reordering a draw changes the data after it. The functions after Generate share no state with
 * it.
 */
#include "test_data.h"

#include <cmath>
#include <cstring>

namespace test_data {
namespace {

// A 64-bit xorshift generator. A State of zero would give zero for ever, and the + 1 keeps seed 0
// from causing that.
struct Rng {
  uint64_t State;
  explicit Rng(uint64_t seed) : State(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return State;
  }
  unsigned Below(unsigned n) { return unsigned(Next() % n); }
  // Roughly Zipf-distributed index below n: small ones are far more common.
  unsigned Skewed(unsigned n) {
    // The top 53 bits fill a double's precision, so u lies in [0, 1).
    const double u = double(Next() >> 11) / double(1ull << 53);
    // n to the power u, less 1: for n = 100, u = 0.5 gives 9, so about half of the draws fall in 0
    // to 8. n must not be 0.
    return unsigned(std::pow(double(n), u)) - 1;
  }
};

// The order sets the frequency, since Skewed favours low indexes. Each word must start with a
// lowercase ASCII letter, because AppendText capitalises by arithmetic on it.
const char* const Words[] = {
    "the",     "of",        "and",      "to",          "a",          "in",          "is",        "that",
    "for",     "it",        "as",       "was",         "with",       "be",          "by",        "on",
    "not",     "he",        "this",     "are",         "or",         "his",         "from",      "at",
    "which",   "but",       "have",     "an",          "had",        "they",        "you",       "were",
    "their",   "one",       "all",      "we",          "can",        "her",         "has",       "there",
    "been",    "if",        "more",     "when",        "will",       "would",       "who",       "so",
    "no",      "she",       "other",    "its",         "may",        "these",       "what",      "them",
    "than",    "some",      "him",      "time",        "into",       "only",        "do",        "could",
    "new",     "about",     "two",      "then",        "first",      "also",        "after",     "any",
    "like",    "our",       "should",   "over",        "such",       "years",       "typeface",  "outline",
    "program", "directory", "install",  "printer",     "character",  "weight",      "serif",     "display",
    "screen",  "document",  "page",     "letter",      "design",     "width",       "height",    "through",
    "between", "because",   "without",  "another",     "important",  "different",   "following", "number",
    "system",  "people",    "world",    "information", "government", "development", "example",   "however",
    "general", "possible",  "although", "particular",  "children",   "question",    "national",
};
constexpr unsigned WordCount = sizeof(Words) / sizeof(Words[0]);

// size is the length of out as a whole, not of what is added; both callers pass an empty buffer.
void AppendText(Bytes& out, size_t size, Rng& rng) {
  unsigned column = 0;
  bool sentence_start = true;
  while (out.size() < size) {
    std::string word = Words[rng.Skewed(WordCount)];
    if (sentence_start) word[0] = char(word[0] - 'a' + 'A');
    sentence_start = false;
    // Of 100 words about 8 end a sentence and 6 take a comma.
    const unsigned r = rng.Below(100);
    if (r < 8) {
      word += '.';
      sentence_start = true;
    } else if (r < 14) {
      word += ',';
    }
    // The 1 is the space before the word, and word already has its punctuation, so no line passes
    // 72 columns.
    if (column + word.size() + 1 > 72) {
      out.push_back('\r');
      out.push_back('\n');
      column = 0;
    } else if (column > 0) {
      out.push_back(' ');
      ++column;
    }
    out.insert(out.end(), word.begin(), word.end());
    column += unsigned(word.size());
    if (sentence_start && rng.Below(10) == 0) {
      const char* para = "\r\n\r\n";
      out.insert(out.end(), para, para + 4);
      column = 0;
    }
  }
  out.resize(size);
}

// Instruction-like bytes: a few hundred templates of opcode bytes with
// small operands, calls with near displacements, data tables of small
// integers, string tables and zero padding between sections.
void AppendBinary(Bytes& out, size_t size, Rng& rng) {
  // A 0 in the second or third place means that the template has no byte there; the switch below
  // adds the operands.
  static const uint8_t Opcodes[][3] = {
      {0x8B, 0x46, 0}, {0x89, 0x46, 0}, {0x8B, 0x5E, 0}, {0x50, 0, 0},    {0x55, 0, 0},
      {0x8B, 0xEC, 0}, {0x5D, 0, 0},    {0xC3, 0, 0},    {0xE8, 0, 0},    {0x83, 0xC4, 0},
      {0x83, 0xEC, 0}, {0x3B, 0x46, 0}, {0x74, 0, 0},    {0x75, 0, 0},    {0xEB, 0, 0},
      {0xB8, 0, 0},    {0x33, 0xC0, 0}, {0xFF, 0x76, 0}, {0x0E, 0, 0},    {0x26, 0x8B, 0x07},
      {0xC4, 0x5E, 0}, {0x9A, 0, 0},    {0x8D, 0x46, 0}, {0x2B, 0xC0, 0}, {0x40, 0, 0},
  };
  constexpr unsigned OpcodeCount = sizeof(Opcodes) / sizeof(Opcodes[0]);
  while (out.size() < size) {
    const unsigned section = rng.Below(100);
    // The shares count sections, not bytes: 75% code, 13% integer tables, 8% strings and 4% zero
    // padding.
    if (section < 75) {
      for (unsigned i = 0, n = 200 + rng.Below(2000); i < n; ++i) {
        const uint8_t* op = Opcodes[rng.Skewed(OpcodeCount)];
        out.push_back(op[0]);
        if (op[1]) out.push_back(op[1]);
        if (op[2]) out.push_back(op[2]);
        switch (op[0]) {
          case 0xE8:
          case 0x9A:
          case 0xB8: {
            // A 16-bit operand, low byte first, mostly small.
            const unsigned value = rng.Skewed(4096);
            out.push_back(uint8_t(value));
            out.push_back(uint8_t(value >> 8));
            break;
          }
          case 0x8B:
          case 0x89:
          case 0x3B:
          case 0x83:
          case 0xFF:
          case 0xC4:
          // An even byte from F0 to FE, which is -16 to -2 as a signed displacement.
          case 0x8D: out.push_back(uint8_t(0xF0 + 2 * rng.Below(8))); break;
          case 0x74:
          case 0x75:
          case 0xEB: out.push_back(uint8_t(rng.Below(64))); break;
          default: break;
        }
      }
    } else if (section < 88) {
      for (unsigned i = 0, n = 64 + rng.Below(512); i < n; ++i) {
        const unsigned value = rng.Skewed(1000);
        out.push_back(uint8_t(value));
        out.push_back(uint8_t(value >> 8));
      }
    } else if (section < 96) {
      Bytes text;
      AppendText(text, 100 + rng.Below(800), rng);
      // Turning full stops and carriage returns into zeros cuts the text into zero-terminated
      // strings.
      for (uint8_t& b : text) {
        if (b == '\r' || b == '.') b = 0;
      }
      out.insert(out.end(), text.begin(), text.end());
    } else {
      out.insert(out.end(), 16 * (1 + rng.Below(64)), uint8_t(0));
    }
  }
  out.resize(size);
}

// A grey photograph: soft shapes, a sky gradient and sensor noise.
void AppendPhoto(Bytes& out, size_t size, Rng& rng) {
  // One byte a pixel, 1,000 to a row; the last row may be cut short. Unlike the other helpers this
  // one sets bytes by index, from the start of out.
  constexpr size_t Width = 1000;
  out.resize(size);
  for (size_t i = 0; i < size; ++i) {
    const size_t column = i % Width, row = i / Width;
    const double x = double(column), y = double(row);
    double v = 110 + 60 * std::sin(x / 83.0 + std::sin(y / 47.0)) * std::cos(y / 71.0) + 20 * std::sin(y / 300.0);
    v += 25 * std::sin((x + 2 * y) / 19.0);
    v += double(rng.Below(9)) - 4;
    // With the amplitudes above v stays between 1 and 219, so the clamp matters only if they are
    // raised.
    out[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// Runs of 1 to 3,000 bytes of three values.
void AppendRuns(Bytes& out, size_t size, Rng& rng) {
  while (out.size() < size) out.insert(out.end(), 1 + rng.Below(3000), uint8_t(rng.Below(3)));
  out.resize(size);
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Random: return "random";
    case Kind::Text: return "text";
    case Kind::Binary: return "binary";
    case Kind::Photo: return "photo";
    case Kind::Zeros: return "zeros";
    case Kind::Runs: return "runs";
  }
  return "?";
}

Bytes Generate(Kind kind, size_t size) {
  // The seed comes from the enumerator's value, so reordering Kind changes the data of the kinds
  // moved.
  Rng rng(uint64_t(kind) + 17);
  Bytes out;
  // The spare room is for the overshoot before the final cut; a longer one only costs a
  // reallocation.
  out.reserve(size + 4096);
  switch (kind) {
    case Kind::Random:
      out.resize(size);
      for (size_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t v = rng.Next();
        std::memcpy(out.data() + i, &v, 8);
      }
      // The bytes after the last whole group of 8 take a draw each: for size 13 these are bytes 8
      // to 12.
      for (size_t i = size & ~size_t{7}; i < size; ++i) out[i] = uint8_t(rng.Next());
      break;
    case Kind::Text: AppendText(out, size, rng); break;
    case Kind::Binary: AppendBinary(out, size, rng); break;
    case Kind::Photo: AppendPhoto(out, size, rng); break;
    case Kind::Zeros: out.assign(size, 0); break;
    case Kind::Runs: AppendRuns(out, size, rng); break;
  }
  return out;
}

std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The top byte of each 32-bit state is one byte of output.
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

std::string Prose(size_t size) {
  // Each line ends in the text's length before it, modulo 97, so lines differ a little: the first
  // three end in 0, 41 and 83.
  static const std::string Words = "Tessalin outlines for every typeface, ";
  std::string text;
  while (text.size() < size) text += Words + std::to_string(text.size() % 97) + "\r\n";
  text.resize(size);
  return text;
}

Bytes RepeatedRows(const Bytes& row, size_t rows) {
  Bytes out;
  out.reserve(row.size() * rows);
  for (size_t i = 0; i < rows; ++i) out.insert(out.end(), row.begin(), row.end());
  return out;
}

Bytes FlatRgbImage(size_t width, size_t height) {
  struct Box {
    size_t X, Y, Width, Height;
    uint8_t Rgb[3];
  };
  // Places and sizes are fractions of the image, rounded down; a box whose width or height comes
  // to 0 draws nothing.
  const Box boxes[] = {
      {width / 10, height / 8, width / 3, height / 2, {200, 30, 30}},
      {width / 2, height / 4, width / 3, height / 3, {20, 120, 220}},
      {width / 5, height * 2 / 3, width / 2, height / 5, {250, 250, 250}},
  };
  const uint8_t background[3] = {0, 64, 0};
  const uint8_t border[3] = {0, 0, 0};
  Bytes out(width * height * 3);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      const uint8_t* colour = background;
      for (const Box& box : boxes) {
        if (x < box.X || y < box.Y || x >= box.X + box.Width || y >= box.Y + box.Height) continue;
        const bool edge = x == box.X || y == box.Y || x + 1 == box.X + box.Width || y + 1 == box.Y + box.Height;
        // No break here: where boxes overlap, the last one in the list wins.
        colour = edge ? border : box.Rgb;
      }
      std::memcpy(out.data() + 3 * (y * width + x), colour, 3);
    }
  }
  return out;
}

Bytes HorizontalDifferences(const Bytes& data, size_t row_bytes, unsigned samples_per_pixel) {
  Bytes out(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    const bool first_pixel = i % row_bytes < samples_per_pixel;
    // Differences wrap modulo 256 and are taken from data, not from out: grey samples 10, 12, 11
    // become 10, 2, 255.
    out[i] = first_pixel ? data[i] : uint8_t(data[i] - data[i - samples_per_pixel]);
  }
  return out;
}

}  // namespace test_data
