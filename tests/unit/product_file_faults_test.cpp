// The settings record in unusual product executables: a store changes
// nothing but the 160 bytes of the record, whatever the file looks like,
// and each file gets the outcome it must.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "console/host/screen_dump.h"
#include "driver/setup_driver.h"
#include "driver/setup_state.h"
#include "headless_fixture.h"
#include "settings/settings_record.h"

namespace {

using fixture::ReadFile;
using fixture::TempFolder;
using fixture::WriteFile;

constexpr std::size_t RecordSize = 160;

// A record field: the length byte, then the text, then filler bytes that a
// store must keep.
std::string Field(const std::string& text) {
  std::string field(80, '\xEE');
  field[0] = static_cast<char>(text.size());
  field.replace(1, text.size(), text);
  return field;
}

const std::string Record = Field("C:\\OLD\\TN\\") + Field("C:\\OLD\\TS\\");

// Bytes that never hold the signature.
std::string Filler(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>("MZ\x90\x00\xFF\x13"[i % 6]);
  return bytes;
}

struct ProductCase {
  const char* Label;
  std::string Bytes;
  bool ReadOnly;
  bool Loads;        // the load succeeds (Outcome unchanged) and gives the old directories
  int64_t RecordAt;  // file offset of the record, -1 when there is no signature
};

// What one load and one store did to the file.
struct Effect {
  uint8_t LoadOutcome = 0xFF, StoreOutcome = 0xFF;
  std::string ProgramDir, TypefaceDir;
  int ExitCode = -1;
};

Effect LoadAndStore(const std::string& folder) {
  Effect effect;
  effect.ExitCode = fixture::Run(fixture::MachineOn(folder), "", [&] {
    ::Setup = SetupState{};
    ::Setup.ProductFile = "TN.EXE";
    ::Setup.ProgramDir = "unchanged";
    ::Setup.TypefaceDir = "unchanged";
    LoadSettingsRecord();
    effect.LoadOutcome = ::Setup.Outcome;
    effect.ProgramDir = ::Setup.ProgramDir.str();
    effect.TypefaceDir = ::Setup.TypefaceDir.str();
    ::Setup.Outcome = OutcomeNone;
    ::Setup.ProgramDir = "D:\\NEW\\TN\\";
    ::Setup.TypefaceDir = "D:\\NEW\\TS\\";
    StoreSettingsRecord();
    effect.StoreOutcome = ::Setup.Outcome;
  });
  return effect;
}

// The record as a store of the two new directories leaves it.
std::string StoredRecord(const std::string& before) {
  std::string record = before;
  record.resize(RecordSize, '\0');
  record[0] = 10;
  record.replace(1, 10, "D:\\NEW\\TN\\");
  record[80] = 10;
  record.replace(81, 10, "D:\\NEW\\TS\\");
  return record;
}

TEST(ProductFileFaults, AStoreChangesOnlyTheRecord) {
  const std::string tail = Filler(300);
  const std::vector<ProductCase> cases = {
      {"read-only file", Filler(100) + "314AR" + Record + tail, true, false, -1},
      {"no signature", Filler(70000) + "314ar" + Record, false, false, -1},
      {"signature hidden by a partial match", "3314AR" + Record, false, false, -1},
      {"signature at offset 0", "314AR" + Record + tail, false, true, 5},
      {"signature straddling the 65,535-byte block", Filler(65533) + "314AR" + Record + tail, false, true, 65533 + 5},
      {"record starting in the second block", Filler(65530) + "314AR" + Record + tail, false, true, 65535},
      {"first of two signatures", Filler(10) + "314AR" + Record + "314AR" + Record, false, true, 15},
      {"record past the end of the file", Filler(200) + "314AR" + Record.substr(0, 100), false, false, 205},
      {"record cut inside its second field", Filler(20) + "314AR" + Record.substr(0, 150), false, false, 25},
      {"signature as the last bytes", Filler(20) + "314AR", false, false, 25},
  };
  for (const ProductCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TempFolder folder;
    const std::string path = folder / "TN.EXE";
    WriteFile(path, c.Bytes);
    if (c.ReadOnly) ::chmod(path.c_str(), 0444);
    const Effect effect = LoadAndStore(folder.Path());
    const std::string after = ReadFile(path);
    EXPECT_EQ(effect.ExitCode, 0);

    if (c.Loads) {
      EXPECT_EQ(effect.LoadOutcome, OutcomeNone);
      EXPECT_EQ(effect.ProgramDir, "C:\\OLD\\TN\\");
      EXPECT_EQ(effect.TypefaceDir, "C:\\OLD\\TS\\");
    } else {
      EXPECT_EQ(effect.LoadOutcome, OutcomeNoProduct);
      EXPECT_EQ(effect.ProgramDir, "unchanged");
      EXPECT_EQ(effect.TypefaceDir, "unchanged");
    }
    if (c.RecordAt < 0) {
      EXPECT_EQ(effect.StoreOutcome, OutcomeNoProduct);
      EXPECT_TRUE(after == c.Bytes) << "a file that cannot be stored into changed";
      continue;
    }
    // Found: the store succeeds, and the file grows only to hold the record.
    const auto at = static_cast<std::size_t>(c.RecordAt);
    EXPECT_EQ(effect.StoreOutcome, OutcomeNone);
    ASSERT_EQ(after.size(), std::max(c.Bytes.size(), at + RecordSize));
    EXPECT_TRUE(after.compare(0, at, c.Bytes, 0, at) == 0) << "bytes before the record changed";
    if (c.Bytes.size() > at + RecordSize) {
      EXPECT_TRUE(after.compare(at + RecordSize, std::string::npos, c.Bytes, at + RecordSize) == 0)
          << "bytes behind the record changed";
    }
    if (c.Loads) {
      EXPECT_EQ(after.substr(at, RecordSize), StoredRecord(c.Bytes.substr(at, RecordSize)));
    }
    EXPECT_EQ(after.substr(at, 11), StoredRecord("").substr(0, 11));
    EXPECT_EQ(after.substr(at + 80, 11), StoredRecord("").substr(80, 11));
  }
}

// The whole file, read in one piece (byte-wise stream reads of 100 MB are
// slow in sanitized builds).
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// A product executable of 100 MB with the signature near its end: the
// search goes through the whole file, and the store touches only the record.
TEST(ProductFileFaults, HundredMegabyteFile) {
  TempFolder folder;
  const std::string path = folder / "TN.EXE";
  constexpr off_t Size = 100 * 1000 * 1000;
  constexpr off_t SignatureAt = Size - 1000;
  {
    // Sparse: the holes read as zero bytes.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, Size), 0);
    const std::string head = "MZ" + Filler(5000);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    const std::string signed_record = "314AR" + Record;
    ASSERT_EQ(::pwrite(fd, signed_record.data(), signed_record.size(), SignatureAt),
              static_cast<ssize_t>(signed_record.size()));
    ::close(fd);
  }
  const std::string before = ReadWhole(path);
  const Effect effect = LoadAndStore(folder.Path());
  EXPECT_EQ(effect.ExitCode, 0);
  EXPECT_EQ(effect.LoadOutcome, OutcomeNone);
  EXPECT_EQ(effect.ProgramDir, "C:\\OLD\\TN\\");
  EXPECT_EQ(effect.StoreOutcome, OutcomeNone);
  const std::string after = ReadWhole(path);
  ASSERT_EQ(after.size(), before.size());
  const std::size_t at = SignatureAt + 5;
  EXPECT_TRUE(after.compare(0, at, before, 0, at) == 0) << "bytes before the record changed";
  EXPECT_TRUE(after.compare(at + RecordSize, std::string::npos, before, at + RecordSize) == 0)
      << "bytes behind the record changed";
  EXPECT_EQ(after.substr(at, RecordSize), StoredRecord(Record));
}

// The whole program on such files: configure mode, F2 without changes.
TEST(ProductFileFaults, ConfigureRunsReportTheOutcome) {
  struct RunCase {
    const char* Label;
    std::string Bytes;
    bool ReadOnly;
    uint8_t Outcome;
    const char* Report;  // a line of the final screen
  };
  const char* missing = "The file TN.EXE is not in the current directory.";
  const std::vector<RunCase> cases = {
      // A read-only file counts as absent: there is nothing to configure.
      {"read-only", "314AR" + Record, true, OutcomeNoProduct, missing},
      {"no signature", Filler(1000), false, OutcomeNoProduct, missing},
      {"signature at offset 0", "314AR" + Record + Filler(10), false, OutcomeSaved,
       "Your selections have been setup in TN.EXE"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TempFolder folder;
    const std::string path = folder / "TN.EXE";
    WriteFile(path, c.Bytes);
    if (c.ReadOnly) ::chmod(path.c_str(), 0444);
    EXPECT_EQ(fixture::Run(fixture::MachineOn(folder.Path()), "F2", [] { RunSetup(); }), 0);
    EXPECT_EQ(::Setup.Outcome, c.Outcome);
    const std::string screen = ScreenSnapshot();
    EXPECT_NE(screen.find(c.Report), std::string::npos) << screen;
    // Unusable files stay untouched; a usable one gets its two directories
    // written back as they were, so the whole file is unchanged as well.
    EXPECT_TRUE(ReadFile(path) == c.Bytes) << "the file changed";
  }
}

}  // namespace
