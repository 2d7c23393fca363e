// Writes the seed corpora of the fuzz targets: a few small inputs each,
// shaped like the unit tests' fixtures.
//   fuzz_make_seeds <corpus-folder>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "expand/lzw_encoder.h"
#include "fuzz_scratch.h"
#include "support/diskette_archive_writer.h"
#include "support/lzw_code_writer.h"
#include "support/test_data.h"

namespace {

std::string Compress(const std::string& data) {
  const std::vector<uint8_t> code = LzwEncode(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return std::string(code.begin(), code.end());
}

using test_data::Noise;
using test_data::Prose;

std::string Header(const std::string& name_field, uint32_t compressed_size) {
  std::string header(26, '\0');
  header.replace(0, std::min<size_t>(name_field.size(), 13), name_field.substr(0, 13));
  for (int i = 0; i < 4; ++i) header[22 + static_cast<size_t>(i)] = static_cast<char>(compressed_size >> (8 * i));
  return header;
}

std::string Member(const std::string& name, const std::string& data) {
  const std::string code = Compress(data);
  return Header(name, static_cast<uint32_t>(code.size())) + code;
}

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

std::string PackCodes(const std::vector<unsigned>& codes) {
  const std::vector<uint8_t> bytes = test_data::PackCodes(codes);
  return std::string(bytes.begin(), bytes.end());
}

void Put(const std::string& folder, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(folder);
  fuzz::WriteBytes(folder + "/" + name, bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus-folder>\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];

  // LZW decoder: exponent 3, a small block, small refills; then the stream.
  const std::string lzw = out + "/lzw_decoder";
  const std::string params = Bytes({3, 6, 0, 1});
  Put(lzw, "lone-end", params + Bytes({0x80, 0x80}));
  Put(lzw, "abababa", params + Bytes({0x20, 0x90, 0xA0, 0x50, 0x48, 0x08}));
  Put(lzw, "aaaa", Bytes({3, 0, 1, 7}) + Bytes({0x30, 0xC0, 0x8C, 0x30, 0x10}));
  Put(lzw, "prose", Bytes({3, 200, 30, 9}) + Compress(Prose(3000)));
  // Noise fills the dictionary up to its last entry before each clear.
  Put(lzw, "full-dictionary", Bytes({3, 255, 63, 2}) + Compress(Noise(6000, 7)));
  // Entries up to 4,095, the last codes 13 bits wide, a clear, then more.
  std::vector<unsigned> codes(1 + 4095 - 258 + 1, 'z');
  codes.push_back(256);
  codes.push_back('q');
  codes.push_back(258);
  codes.push_back(257);
  Put(lzw, "last-entry", Bytes({3, 100, 20, 5}) + PackCodes(codes));
  Put(lzw, "small-dictionary", Bytes({0, 17, 5, 3}) + Compress(Prose(2000)));

  // LZW against libtiff and the reference decoder: what the rest is (0
  // data, 1 pairs of byte and run length, 2 a code stream), the output
  // block, the largest refill, how refills vary, the dictionary exponent.
  const std::string differential = out + "/lzw_differential";
  Put(differential, "prose", Bytes({0, 0, 0, 0, 3}) + Prose(3000));
  // Noise fills the dictionary up to libtiff's clear before 12-bit codes run out.
  Put(differential, "noise-odd-blocks", Bytes({0, 7, 1, 5, 3}) + Noise(9000, 3));
  // Long runs of one byte ending in another, the second time named again.
  Put(differential, "runs-ending-in-another",
      Bytes({1, 0, 0, 0, 3}) + Bytes({0xFF, 60, 0x01, 0, 0xFF, 30, 0x7F, 0, 0x02, 0, 0xFF, 30, 0x7F, 0, 0x00, 255}));
  Put(differential, "runs-small-blocks",
      Bytes({1, 3, 2, 9, 3}) + Bytes({0x00, 200, 0x07, 0, 0x09, 1, 0x00, 200, 0x07, 0}));
  Put(differential, "last-entry-codes", Bytes({2, 250, 0, 0, 3}) + PackCodes(codes));
  Put(differential, "libtiff-codes", Bytes({2, 199, 17, 4, 3}) + Compress(Prose(5000)));
  Put(differential, "small-dictionary-codes", Bytes({2, 0, 0, 0, 0}) + Compress(Prose(600)));
  Put(differential, "code-above-next", Bytes({2, 0, 0, 0, 3}) + PackCodes({65, 66, 300, 257}));
  // Segments between clear codes wholly inside a refill, which the
  // segments' helper decodes through the workers' path: on this thread,
  // and with byte 4's bit 7 on a worker thread; short segments and full
  // ones as a code stream.
  Put(differential, "noise-segments", Bytes({0, 0, 0, 0, 3}) + Noise(20000, 9));
  Put(differential, "noise-segments-worker", Bytes({0, 0, 0, 0, 0x83}) + Noise(20000, 9));
  std::vector<unsigned> segments;
  for (const unsigned length : {600u, 3836u, 700u, 3836u, 1u, 900u}) {
    for (unsigned i = 0; i < length; ++i) segments.push_back((i * 7 + length) % 256);
    segments.push_back(256);
  }
  segments.push_back(257);
  Put(differential, "many-clear-codes", Bytes({2, 0, 0, 0, 3}) + PackCodes(segments));

  // Archive expansion: flags, free space, then the archive.
  const std::string archive = out + "/archive_expansion";
  const std::string set = Member("TN.EXE", Prose(2600)) + Member("README.TXT", "Read me.\r\n") +
                          Member("SERIF.OTL", Noise(900, 1)) + Member("font.otl", "lower") + Member("EMPTY", "");
  Put(archive, "sample", Bytes({0, 0}) + set);
  Put(archive, "in-program-dir", Bytes({1, 0}) + Member("A.DAT", "a") + Member("tn1.prg", "over"));
  Put(archive, "disk-full", Bytes({2, 3}) + Member("BIG.DAT", Noise(2000, 2)) + Member("NEXT.OTL", "n"));
  Put(archive, "hostile-name", Bytes({0, 0}) + Member("OK.DAT", "ok") + Member("..\\TS\\X.OTL", "x"));
  Put(archive, "cut-short", Bytes({0, 0}) + Member("OK.DAT", "ok") + Header("NEXT.DAT", 0xFFFFFFFF) + "\x01\x02");

  // Key decoder: a piece pattern, then what terminals send.
  const std::string keys = out + "/key_decoder";
  Put(keys, "cursor-and-function", "\x05\x1b[A\x1b[B\x1bOP\x1b[15~\x1b[1;5D\x1b[[A\x1b[Z");
  Put(keys, "alt-and-esc",
      "\x09\x1b"
      "a\x1b\x1b\x1b[\x1bO2Q\x1bO");
  Put(keys, "utf8-and-bytes", std::string("\x02") + "a\r\x7f\x08\xc3\xa9\xe2\x94\x80\xff\xc3");

  // DOS paths: drive, then change-directory paths and the path, NUL-separated.
  const std::string paths = out + "/dos_path";
  Put(paths, "relative", std::string("\x01") + "TN\\SUB" + '\0' + "..\\..\\..\\README.TXT");
  Put(paths, "through-link", std::string("\x01") + "C:\\OUT\\SECRET");
  Put(paths, "other-drive", std::string("\x00", 1) + "c:mixed.case" + '\0' + "C:" + '\0' + "deeper\\x.y");
  Put(paths, "empty-diskette", std::string("\x04") + "A:\\FILE.DAT");
  Put(paths, "link-out", std::string("\x01") + "SECRET");
  Put(paths, "inside-link", std::string("\x01") + "C:\\INSIDE.TXT");
  Put(paths, "link-back-up", std::string("\x01") + "TN" + '\0' + "BACK.TXT");

  // Settings record: flags, parameter, two text lengths, texts, the file.
  const std::string record = out + "/settings_record";
  std::string field1(80, '\0'), field2(80, '\0');
  field1[0] = 6;
  field1.replace(1, 6, "C:\\TN\\");
  field2[0] = 6;
  field2.replace(1, 6, "C:\\TS\\");
  const std::string exe = "MZ" + std::string(40, '\x90') + "314AR" + field1 + field2 + "tail";
  Put(record, "record", Bytes({0, 0, 7, 7}) + "D:\\TN2\\" + "D:\\TS2\\" + exe);
  Put(record, "straddling", Bytes({2, 40, 5, 0}) + "314AR" + exe);
  Put(record, "past-the-end", Bytes({0, 0, 3, 3}) + "abcXYZ" + "31314AR" + field1.substr(0, 20));
  Put(record, "tiny-buffer", Bytes({4 | 8, 3, 5, 2}) + "314ar" + "ab" + exe);
  // The redo journal: the disk's size, the marks, then operations of a
  // kind (0 a read, else a write), offset and length of two bytes each and
  // the byte the written bytes start from; then a cut and changes.
  const std::string journal = out + "/disk_journal";
  const auto op = [](int kind, int offset, int length, int start) {
    return Bytes({kind, offset & 255, offset >> 8, length & 255, length >> 8, start});
  };
  Put(journal, "writes-and-reads",
      Bytes({15, 3}) + op(1, 100, 300, 7) + op(2, 200, 50, 9) + op(0, 50, 400, 0) + op(1, 0, 32, 1) +
          op(0, 0, 1024, 0) + Bytes({0, 0}));
  Put(journal, "cut-journal", Bytes({3, 5}) + op(1, 10, 2000, 1) + op(1, 600, 32, 2) + Bytes({200, 1, 5, 1, 9, 2}));
  std::string overlaps = Bytes({63, 7});
  for (int i = 0; i < 40; ++i) overlaps += op(1 + i % 2, i * 97, 64 + i * 5, i);
  Put(journal, "overlaps", overlaps + op(0, 0, 4000, 0));

  // Diskette archives: a small diskette of runs of one byte, a few sectors
  // of text and noise, in each form and with marked sectors.
  const archives::Geometry small{6, 2, 9, 512};
  std::string diskette(6 * 2 * 9 * 512, '\xF6');
  diskette.replace(0, 1500, Prose(1500));
  diskette.replace(20 * 512, 700, Noise(700, 5));
  const archives::Marks marks{{4}, {7, 30}};
  const std::string imd = out + "/imd_image", td0 = out + "/td0_image";
  Put(imd, "plain", archives::Imd(diskette, small));
  Put(imd, "marks", archives::Imd(diskette, small, marks));
  Put(imd, "one-side", archives::Imd(diskette.substr(0, 3 * 9 * 512), {3, 1, 9, 512}));
  Put(td0, "plain", archives::Td0(diskette, small, false));
  Put(td0, "advanced", archives::Td0(diskette, small, true));
  Put(td0, "advanced-marks", archives::Td0(diskette, small, true, marks));
  return 0;
}
