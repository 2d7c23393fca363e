// Writes the files of the sample distribution set into one directory:
//   TN.EXE       a stand-in product executable with its settings record
//   README.TXT   a short text
//   PROFILE.TN   a small profile, as a stale one left by an earlier install
//   SERIF.OTL, SANS.OTL   small typeface outlines
//   DISPLAY.OTL  about 80 KB of outline data, so that its member spans
//                several 25,000-byte blocks
//   ZERODUD.EXE  a stand-in for the setup program itself
// Everything is generated from fixed seeds: the same bytes on every build.
//
// usage: make_sample_files DIR

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// A small linear congruential generator; fixed seeds give fixed files.
struct Generator {
  uint32_t State;
  uint32_t Next() {
    State = State * 1103515245u + 12345u;
    return State >> 8;
  }
};

// One settings record field: a length byte and the text, padded with zeros
// to 80 bytes.
void AppendRecordField(Bytes& bytes, const std::string& text) {
  bytes.push_back(uint8_t(text.size()));
  Append(bytes, text);
  bytes.insert(bytes.end(), 80 - 1 - text.size(), 0);
}

Bytes ProductExecutable() {
  Bytes bytes;
  Append(bytes, "MZ");
  Generator g{0x54E5u};
  while (bytes.size() < 1500) bytes.push_back(uint8_t(g.Next() % 200));  // never '3' '1' '4' 'A' 'R' in a row
  Append(bytes, "Tessalin sample product executable. ");
  Append(bytes, "314AR");
  AppendRecordField(bytes, "C:\\TN\\");
  AppendRecordField(bytes, "C:\\TS\\");
  Append(bytes, " End of the sample executable.\r\n");
  while (bytes.size() < 2600) bytes.push_back(uint8_t(bytes.size() * 7));
  return bytes;
}

Bytes Readme() {
  Bytes bytes;
  Append(bytes,
         "SAMPLE DISTRIBUTION SET\r\n"
         "=======================\r\n"
         "\r\n"
         "This set was made by the build from the project's own generator.\r\n"
         "TN1.PRG and TN2.PRG form a two-diskette set; TNA.PRG holds every\r\n"
         "member in one archive. Members named *.OTL go to the typeface\r\n"
         "directory, all others to the program directory.\r\n");
  return bytes;
}

Bytes Profile() {
  Bytes bytes;
  Append(bytes, "[Profile]\r\nLastFont=SERIF\r\nPointSize=12\r\nStale=yes\r\n");
  return bytes;
}

Bytes PlaceholderSetup() {
  Bytes bytes;
  Append(bytes, "MZ");
  Append(bytes, "Stand-in for the setup program, copied to the program directory.\r\n");
  bytes.insert(bytes.end(), 400, 0);
  return bytes;
}

// Outline text: glyph records of move, line and curve commands with
// coordinates from the generator.
Bytes Outline(const std::string& family, uint32_t seed, size_t size) {
  Bytes bytes;
  Generator g{seed};
  Append(bytes, "OTL1 " + family + "\r\n");
  unsigned glyph = 0;
  while (bytes.size() < size) {
    Append(bytes, "GLYPH " + std::to_string(glyph++ % 256) + "\r\n");
    const unsigned commands = 4 + g.Next() % 12;
    for (unsigned i = 0; i < commands; ++i) {
      static const char* const Kinds[] = {"M", "L", "L", "C", "Q"};
      std::string line = Kinds[g.Next() % 5];
      const unsigned points = line == "C" ? 3 : line == "Q" ? 2 : 1;
      for (unsigned p = 0; p < points; ++p) {
        // One draw a statement, so that the set is the same bytes under
        // every compiler (the operands of + have no order); the second
        // coordinate is drawn first, as the set has always had it.
        const unsigned y = g.Next() % 2048;
        const unsigned x = g.Next() % 2048;
        line += " " + std::to_string(x) + "," + std::to_string(y);
      }
      Append(bytes, line + "\r\n");
    }
    // A few raw hint bytes per glyph make the data less regular.
    const unsigned hints = g.Next() % 24;
    for (unsigned i = 0; i < hints; ++i) bytes.push_back(uint8_t(g.Next()));
    Append(bytes, "END\r\n");
  }
  bytes.resize(size);
  return bytes;
}

bool Write(const std::string& dir, const std::string& name, const Bytes& bytes) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "make_sample_files: cannot create %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "make_sample_files: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_files DIR\n");
    return 1;
  }
  const std::string dir = argv[1];
  const bool ok = Write(dir, "TN.EXE", ProductExecutable()) && Write(dir, "README.TXT", Readme()) &&
                  Write(dir, "PROFILE.TN", Profile()) && Write(dir, "ZERODUD.EXE", PlaceholderSetup()) &&
                  Write(dir, "SERIF.OTL", Outline("Serif", 11u, 9000)) &&
                  Write(dir, "SANS.OTL", Outline("Sans", 23u, 14000)) &&
                  Write(dir, "DISPLAY.OTL", Outline("Display", 37u, 81920));
  return ok ? 0 : 1;
}
