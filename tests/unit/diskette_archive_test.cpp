// ImageDisk and Teledisk diskette images decoded to the diskette's
// sectors: images made by libdsk's dsktrans and by the test support's
// plain writer (sectors out of order, every way of storing a sector,
// Teledisk's advanced compression), checked against dsktrans's raw image
// of the same file; sectors read with an error or never recorded are data
// errors; damaged and cut files refused with what they are and what is
// wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console/pc/drives/diskette/imd_image.h"
#include "console/pc/drives/diskette/td0_image.h"
#include "diskette_fixture.h"
#include "support/diskette_archive_writer.h"

namespace {

// Adds dsktrans as an independent reader of the archives to the image tools of the base class,
// with the same rule for a tool that is not installed: skip on a developer's machine, fail in CI.
class DisketteArchiveTest : public images::ImageTest {
 protected:
  void SetUp() override {
    images::ImageTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // looked for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    dsktrans_ = images::ToolPath("dsktrans");
    if (dsktrans_.empty()) {
      if (std::getenv("CI") != nullptr) FAIL() << "dsktrans is missing";
      GTEST_SKIP() << "dsktrans is missing; scripts/deps.sh installs libdsk-utils";
    }
  }

  // A 360 KB diskette with files on it, as mkfs.fat and mcopy make it.
  std::string Diskette() {
    const std::string image = Format("disk.img", 360);
    std::string text;
    // About 95 KB of repetitive text, which packs well, beside 20000 random bytes, which hardly
    // pack at all. The fixed seed gives the same program bytes on every run.
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of the setup's notes\r\n";
    Copy(image, text, "README.TXT");
    std::mt19937 random(7);
    std::string program(20000, '\0');
    for (char& c : program) c = static_cast<char>(random());
    Copy(image, program, "TN1.PRG");
    return fixture::ReadFile(image);
  }

  // The raw image dsktrans makes of an archive of the given type.
  std::string Dsktrans(const std::string& type, const std::string& bytes) {
    const std::string in = folder_ / "in.archive", out = folder_ / "out.raw";
    fixture::WriteFile(in, bytes);
    // The file names are the same on every call. If dsktrans failed, an output left by the call
    // before would otherwise be read as this one's result.
    std::filesystem::remove(out);
    Run(dsktrans_ + " -itype " + type + " " + in + " -otype raw " + out);
    return fixture::ReadFile(out);
  }

  // Whatever does not look like an IMD goes to the Teledisk decoder, so a damaged IMD must still
  // be recognisable by its start to get the IMD messages.
  static bool Decode(const std::string& bytes, TrackImage& image, std::string& error) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    return LooksLikeImd(data, bytes.size()) ? DecodeImd(data, bytes.size(), image, error)
                                            : DecodeTd0(data, bytes.size(), image, error);
  }

  std::string dsktrans_;
};

TEST_F(DisketteArchiveTest, DecodesTheDisketteAsDsktransReadsIt) {
  const std::string raw = Diskette();
  const archives::Geometry geometry;
  fixture::WriteFile(folder_ / "raw.img", raw);
  // The / binds tighter than the +, so both paths are complete before the command is joined.
  Run(dsktrans_ + " " + folder_ / "raw.img" + " " + folder_ / "libdsk.imd" + " -otype imd");
  struct Case {
    const char* What;
    std::string Bytes;
    const char* Type;
  };
  const std::vector<Case> cases = {
      {"an IMD from dsktrans", fixture::ReadFile(folder_ / "libdsk.imd"), "imd"},
      {"an IMD from the writer", archives::Imd(raw, geometry), "imd"},
      {"a TD0 without compression", archives::Td0(raw, geometry, false), "tele"},
      {"a TD0 in advanced compression", archives::Td0(raw, geometry, true), "tele"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Checks the archive before the decoder: an error that the test's writer and the decoder had
    // in common would show here, because dsktrans shares neither's code.
    EXPECT_EQ(Dsktrans(c.Type, c.Bytes), raw) << "the oracle reads the archive";
    TrackImage image;
    std::string error;
    ASSERT_TRUE(Decode(c.Bytes, image, error)) << error;
    // 40 cylinders, 2 heads, 9 sectors and 512 bytes multiply to 368640, the 360 KB that Format
    // made.
    EXPECT_EQ(image.Cylinders, 40u);
    EXPECT_EQ(image.Heads, 2u);
    EXPECT_EQ(image.SectorsPerTrack, 9u);
    EXPECT_EQ(image.SectorBytes, 512u);
    EXPECT_EQ(std::string(image.Bytes.begin(), image.Bytes.end()), raw);
    // The move empties image, so its fields and bytes have to be compared before this line.
    TrackImageBytes bytes(std::move(image));
    std::string all(raw.size(), '\0');
    EXPECT_EQ(bytes.Read(0, all.data(), all.size()), DosOk);
    EXPECT_EQ(bytes.Write(0, "x", 1), DosWriteProtected);
  }
}

TEST_F(DisketteArchiveTest, SectorsReadWithAnErrorOrNeverRecordedAreDataErrors) {
  const std::string raw = Diskette();
  // The numbers count 512-byte sectors from the start of the raw image, from 0. Two neighbours and
  // a single one are marked, in two groups that must read alike.
  const archives::Marks marks{{30, 31}, {100}};
  for (const std::string& bytes :
       {archives::Imd(raw, {}, marks), archives::Td0(raw, {}, false, marks), archives::Td0(raw, {}, true, marks)}) {
    TrackImage image;
    std::string error;
    // Bad sectors do not make the archive unreadable: decoding succeeds, and the error waits for a
    // read that touches one of them.
    ASSERT_TRUE(Decode(bytes, image, error)) << error;
    TrackImageBytes disk(std::move(image));
    char sector[512];
    for (uint64_t index = 0; index < raw.size() / 512; ++index) {
      SCOPED_TRACE(index);
      const bool unreadable = index == 30 || index == 31 || index == 100;
      EXPECT_EQ(disk.Read(index * 512, sector, 512), unreadable ? DosDataError : DosOk);
      if (!unreadable) {
        EXPECT_EQ(std::string(sector, 512), raw.substr(index * 512, 512));
      }
    }
    // The read takes the last 12 bytes of sector 29, which is good, and the first 8 of sector 30,
    // which is not. One bad sector fails the whole read.
    EXPECT_EQ(disk.Read(29 * 512 + 500, sector, 20), DosDataError) << "a read that reaches a bad sector";
  }
}

TEST_F(DisketteArchiveTest, RefusesDamagedAndCutArchivesWithWhatIsWrong) {
  const std::string raw = Diskette();
  const std::string imd = archives::Imd(raw, {}), td0 = archives::Td0(raw, {}, false);
  const std::string packed = archives::Td0(raw, {}, true);
  std::string crc = td0;
  crc[9] = 1;  // one side, under the same CRC
  std::string old = packed;
  old[4] = 15;  // Teledisk 1.5's advanced compression
  // The CRC covers the first 10 bytes, the changed version among them. Storing the new value in
  // bytes 10 and 11, low byte first, gets the header past the CRC check, so that the refusal is
  // about the compression.
  std::string sealed = old.substr(0, 10);
  const uint16_t old_crc = Td0Crc(reinterpret_cast<const uint8_t*>(sealed.data()), 10);
  old[10] = static_cast<char>(old_crc & 0xFF);
  old[11] = static_cast<char>(old_crc >> 8);
  // The byte 0x1A closes an IMD's comment, and the first track follows it: five header bytes, the
  // ninth sector's number after nine bytes of map, then the sector records. The offsets below
  // count from here.
  const std::size_t comment_end = imd.find('\x1A') + 1;
  std::string mixed = imd;
  mixed[comment_end + 4] = 1;  // the first track's sectors of 256 bytes
  std::string record = imd;
  record[comment_end + 5 + 9] = 9;  // a sector record of type 9
  struct Case {
    const char* What;
    std::string Bytes, Error;
  };
  // The expected texts are beginnings only. For the two sector sizes the rest is left open, since
  // halving the size also makes the decoder take later bytes of the track for something else.
  const std::vector<Case> cases = {
      {"an IMD without its comment's end", imd.substr(0, comment_end - 1),
       "is an ImageDisk (IMD) image cut short in its comment"},
      {"an IMD cut in a track's header", imd.substr(0, comment_end + 3),
       "is an ImageDisk (IMD) image cut short in a track's header"},
      {"an IMD cut in a sector", imd.substr(0, comment_end + 5 + 9 + 100),
       "is an ImageDisk (IMD) image cut short in track 0 side 0"},
      {"an IMD with sectors of two sizes", mixed, "is an ImageDisk (IMD) image "},
      {"an IMD with an unknown record", record,
       "is an ImageDisk (IMD) image whose track 0 side 0 has a sector record of type 9"},
      {"a TD0 whose header CRC is wrong", crc, "is a Teledisk (TD0) image whose header CRC is wrong"},
      {"a TD0 in Teledisk 1.x's compression", old,
       "is a Teledisk (TD0) image in the advanced compression of Teledisk 1.5, which tnsetup does not read"},
      {"a TD0 cut short", td0.substr(0, td0.size() / 2), "is a Teledisk (TD0) image cut short"},
      {"a TD0 without its end mark", td0.substr(0, td0.size() - 1),
       "is a Teledisk (TD0) image cut short: its last track is not marked"},
      {"a compressed TD0 cut short", packed.substr(0, packed.size() / 3), "is a Teledisk (TD0) image cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TrackImage image;
    std::string error;
    EXPECT_FALSE(Decode(c.Bytes, image, error));
    EXPECT_EQ(error.substr(0, c.Error.size()), c.Error) << error;
    // The message has to fit on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// The advanced compression's round trip through the support's encoder, on
// inputs long enough for the code's counts to be halved again and again.
TEST(Td0ExpandTest, UndoesLzhuf) {
  std::mt19937 random(11);
  std::string mixed;
  // Stretches of 1000 bytes with only four values alternate with stretches of all values, so the
  // code's statistics keep shifting.
  for (int i = 0; i < 300000; ++i) {
    mixed += (i / 1000) % 2 == 0 ? static_cast<char>(random() % 4) : static_cast<char>(random());
  }
  for (const std::string& input : {std::string(), std::string("a"), std::string(100000, ' '), mixed}) {
    const std::string packed = archives::Lzhuf(input);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Td0Expand(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), 1 << 24, out));
    // The output may run on past the input, so only its first input.size() bytes are compared.
    ASSERT_GE(out.size(), input.size());
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(input.size())), input);
    std::vector<uint8_t> capped;
    // A limit of half the length must make the call fail; for "a" that limit is 0. Half of an
    // empty input would be no shorter than the input, so it is left out.
    if (!input.empty()) {
      EXPECT_FALSE(Td0Expand(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), input.size() / 2, capped));
    }
  }
}

}  // namespace
