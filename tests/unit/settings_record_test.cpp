// The signature search and the settings record behind it: where the search
// finds "314AR" (including the partial-match behaviour that files in the
// field rely on), and that loading and storing touch exactly the bytes of
// the two texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "console/dos_memory.h"
#include "driver/setup_state.h"
#include "headless_fixture.h"
#include "screen_grid.h"
#include "settings/settings_record.h"
#include "table.h"

namespace {

using fixture::ReadFile;
using fixture::WriteFile;

// Filler that holds none of the signature's characters.
std::string Filler(std::size_t n) { return std::string(n, '.'); }

// A record field: length byte, then the characters, then tail bytes up to
// 80 in all.
std::string Field(uint8_t length, const std::string& characters, char tail = '\xEE') {
  std::string field(1, static_cast<char>(length));
  field += characters;
  // Brings the field to exactly 80 bytes, padding with tail or cutting what is too long. The
  // length byte is whatever the caller passes and need not match the characters: Field(200, 79
  // characters) declares 200 but still takes up 80 bytes.
  field.resize(80, tail);
  return field;
}

// Two 80-byte fields make a record of 160 bytes. Their tails differ, 0xEE and 0xDD, so bytes taken
// from the wrong field show up in a comparison.
std::string Record(const std::string& program, const std::string& typeface) {
  return Field(static_cast<uint8_t>(program.size()), program, '\xEE') +
         Field(static_cast<uint8_t>(typeface.size()), typeface, '\xDD');
}

class SettingsRecordTest : public ::testing::Test {
 protected:
  std::string Product() const { return folder_ / "TN.EXE"; }
  PlatformConfig Machine() const { return fixture::MachineOn(folder_.Path()); }

  // Writes bytes as the product file, searches it on a machine with the given heap and returns the
  // offset found, or -1. The heap size is a parameter because the search takes its block buffer
  // from it; a small heap forces small blocks.
  int32_t Find(const std::string& bytes, const std::string& text, bool ignore_case, uint32_t heap = 150000) {
    WriteFile(Product(), bytes);
    PlatformConfig config = Machine();
    config.HeapBytes = heap;
    // No search returns -2, so a run that ends before the assignment cannot pass for "not found".
    int32_t found = -2;
    uint32_t free_after = 0;
    EXPECT_EQ(fixture::Run(config, "",
                           [&] {
                             found = FindSignature("TN.EXE", text, ignore_case);
                             // Measured inside the run, right after the search, and compared below
                             // with the full heap: one byte still held fails the case, whether the
                             // text was found or not.
                             free_after = MemAvail();
                           }),
              0);
    EXPECT_EQ(free_after, heap) << "the search buffer was not given back";
    return found;
  }

  // The product executable with bytes, read-only when asked.
  void WriteProduct(const std::string& bytes, bool read_only) {
    ::chmod(Product().c_str(), 0644);
    WriteFile(Product(), bytes);
    if (read_only) ::chmod(Product().c_str(), 0444);
  }

  // Runs body on a fresh program state; returns the exit code.
  int RunWithState(const std::function<void()>& body) {
    // The start values are set before body runs, so body must make its own changes to Setup
    // itself. Setup is global and outlives the run, which lets the tests check its fields
    // afterwards.
    return fixture::Run(Machine(), "", [&] {
      grid::FreshStart();
      body();
    });
  }

  fixture::TempFolder folder_;
};

TEST_F(SettingsRecordTest, WhereTheSearchFindsTheText) {
  const std::string sig = "314AR";
  // The file's bytes, the text, whether case is ignored and the heap; where
  // the search finds the text.
  const table::Row<std::string, std::string, bool, uint32_t, int32_t> rows[] = {
      {"at offset 0", {sig + Record("C:\\TN\\", "C:\\TS\\"), sig, false, 150000, 0}},
      {"in the middle", {Filler(1000) + sig + Filler(200), sig, false, 150000, 1000}},
      {"the first of two", {Filler(10) + sig + Filler(10) + sig, sig, false, 150000, 10}},
      {"straddling the 65,535-byte blocks", {Filler(65533) + sig + Filler(100), sig, false, 150000, 65533}},
      {"ending the first block", {Filler(65530) + sig + Filler(100), sig, false, 150000, 65530}},
      {"starting the second block", {Filler(65535) + sig, sig, false, 150000, 65535}},
      {"across small blocks (heap of 3 bytes)", {Filler(7) + sig + Filler(4), sig, false, 3, 7}},
      {"with a one-byte block", {Filler(4) + sig, sig, false, 1, 4}},
      // A byte that breaks a partial match is not tried as a new start.
      {"3 then the signature", {"3" + sig, sig, false, 150000, -1}},
      {"314 then the signature", {"314" + sig, sig, false, 150000, -1}},
      {"3 then the signature, then it again", {"3" + sig + sig, sig, false, 150000, 6}},
      {"3 then the signature across small blocks", {"3" + sig, sig, false, 2, -1}},
      {"a match begun in one block, ended in the next", {Filler(2) + sig, sig, false, 4, 2}},
      {"lower case is another text", {Filler(3) + "314ar", sig, false, 150000, -1}},
      {"ignore case finds lower case", {Filler(3) + "314ar", sig, true, 150000, 3}},
      {"ignore case with a lower-case text", {Filler(3) + "314AR", "314ar", true, 150000, 3}},
      {"ignore case leaves accented letters apart", {"\x84", "\x8E", true, 150000, -1}},
      {"the empty text", {Filler(10), "", false, 150000, 0}},
      {"the empty text in an empty file", {"", "", false, 150000, 0}},
      {"a file shorter than the text", {"314A", sig, false, 150000, -1}},
      {"an empty file", {"", sig, false, 150000, -1}},
      {"the text at the very end", {Filler(20) + sig, sig, false, 150000, 20}},
  };
  table::ForEach(rows, [&](const std::string& bytes, const std::string& text, bool ignore_case, uint32_t heap,
                           int32_t expected) { EXPECT_EQ(Find(bytes, text, ignore_case, heap), expected); });
}

TEST_F(SettingsRecordTest, FilesThatCannotBeSearched) {
  int32_t found = -2;
  const auto search = [&](const char* name, const PlatformConfig& config) {
    found = -2;
    EXPECT_EQ(fixture::Run(config, "", [&] { found = FindSignature(name, "314AR", false); }), 0);
    return found;
  };
  WriteFile(Product(), "314AR");
  EXPECT_EQ(search("MISSING.EXE", Machine()), -1);
  std::filesystem::create_directory(folder_ / "SUB");
  EXPECT_EQ(search("SUB", Machine()), -1);
  PlatformConfig no_memory = Machine();
  no_memory.HeapBytes = 0;
  EXPECT_EQ(search("TN.EXE", no_memory), -1);
  ::chmod(Product().c_str(), 0444);  // the read-only attribute: no open for writing
  EXPECT_EQ(search("TN.EXE", Machine()), -1);
}

TEST_F(SettingsRecordTest, LoadSetsTheDirectoriesAndLeavesTheFile) {
  const std::string bytes = Filler(300) + "314AR" + Record("C:\\TN\\", "D:\\FONTS\\") + Filler(50);
  WriteFile(Product(), bytes);
  EXPECT_EQ(RunWithState([] {
              ::Setup.Outcome = OutcomeSaved;  // untouched on success
              LoadSettingsRecord();
            }),
            0);
  EXPECT_EQ(::Setup.Outcome, OutcomeSaved);
  // The position is that of the signature; the record begins 5 bytes later, at 305.
  EXPECT_EQ(::Setup.SignaturePos, 300);
  EXPECT_EQ(::Setup.ProgramDir.str(), "C:\\TN\\");
  EXPECT_EQ(::Setup.TypefaceDir.str(), "D:\\FONTS\\");
  // CurrentSettings counts from 1: entry 1 is the program directory, entry 2 the typeface
  // directory. A load fills them along with the two directory fields.
  EXPECT_EQ(::Setup.CurrentSettings[1].str(), "C:\\TN\\");
  EXPECT_EQ(::Setup.CurrentSettings[2].str(), "D:\\FONTS\\");
  const std::string first_field = bytes.substr(305, 80);
  // The buffer holds the field as it stands in the file, all 80 bytes with length byte and filler,
  // not just the text.
  EXPECT_EQ(std::string(::Setup.StoredProgramDir.Bytes.begin(), ::Setup.StoredProgramDir.Bytes.end()), first_field);
  EXPECT_EQ(ReadFile(Product()), bytes);
}

TEST_F(SettingsRecordTest, HowAFieldLoads) {
  const std::string forty(40, 'W');
  // The first field; the text it loads as and the length byte its buffer
  // keeps.
  const table::Row<std::string, std::string, uint8_t> rows[] = {
      {"length 5, first character 0", {Field(5, std::string("\0ABCD", 5)), "", 0}},
      {"length 0", {Field(0, "C:\\TN\\"), "", 0}},
      {"40 characters load as 28", {Field(40, forty), forty.substr(0, 28), 40}},
      {"a length above 79 takes nothing from outside", {Field(200, std::string(79, 'Z')), std::string(28, 'Z'), 200}},
      {"a plain text", {Field(6, "E:\\ABC"), "E:\\ABC", 6}},
  };
  table::ForEach(rows, [&](const std::string& field, const std::string& text, uint8_t length_kept) {
    WriteFile(Product(), "314AR" + field + Field(4, "X:\\Y"));
    EXPECT_EQ(RunWithState(LoadSettingsRecord), 0);
    EXPECT_EQ(::Setup.Outcome, OutcomeNone);
    EXPECT_EQ(::Setup.ProgramDir.str(), text);
    EXPECT_EQ(::Setup.CurrentSettings[1].str(), text);
    EXPECT_EQ(::Setup.StoredProgramDir.Bytes[0], length_kept);
    EXPECT_EQ(::Setup.TypefaceDir.str(), "X:\\Y");
  });
}

// Product files whose record cannot be loaded: the bytes, whether the file
// is read-only, and whether a store fails on it too (one that finds the
// signature writes the record, growing the file).
std::vector<table::Row<std::string, bool, bool>> RecordFaults() {
  return {
      {"no signature", {Filler(500), false, true}},
      {"signature in lower case", {"314ar" + Record("A:\\", "B:\\"), false, true}},
      {"first field short", {"314AR" + Field(3, "A:\\").substr(0, 79), false, false}},
      {"second field short", {"314AR" + Field(3, "A:\\") + Field(3, "B:\\").substr(0, 30), false, false}},
      {"read-only file", {"314AR" + Record("A:\\", "B:\\"), true, true}},
  };
}

TEST_F(SettingsRecordTest, LoadFailuresSetOutcome6AndLeaveTheDirectories) {
  table::ForEach(RecordFaults(), [&](const std::string& bytes, bool read_only, bool) {
    WriteProduct(bytes, read_only);
    EXPECT_EQ(RunWithState(LoadSettingsRecord), 0);
    EXPECT_EQ(::Setup.Outcome, OutcomeNoProduct);
    EXPECT_EQ(::Setup.ProgramDir.str(), "C:\\TN\\");
    EXPECT_EQ(::Setup.TypefaceDir.str(), "C:\\TS\\");
    EXPECT_EQ(::Setup.CurrentSettings[1].str(), "");
    EXPECT_EQ(::Setup.CurrentSettings[2].str(), "");
    EXPECT_EQ(ReadFile(Product()), bytes);
  });
}

TEST_F(SettingsRecordTest, StoreChangesOnlyTheLengthBytesAndCharacters) {
  // Tail bytes behind the texts must survive: they are whatever the file held.
  const std::string head = Filler(1234) + "MZ\x01\x02" + "314AR";
  const std::string record = Field(9, "C:\\OLDDIR", '\x5A') + Field(6, "C:\\TS\\", '\xA5');
  const std::string rest = std::string("trailing bytes ") + '\0' + '\xFF' + Filler(77);
  const std::string before = head + record + rest;
  // The two new texts.
  const table::Row<std::string, std::string> rows[] = {
      {"shorter and longer texts", {"D:\\NEW\\", "C:\\TYPEFACES\\HERE\\"}},
      {"28 characters each", {"C:\\" + std::string(25, 'P'), "C:\\" + std::string(25, 'T')}},
      {"empty texts", {"", ""}},
  };
  table::ForEach(rows, [&](const std::string& program, const std::string& typeface) {
    WriteFile(Product(), before);
    EXPECT_EQ(RunWithState([&] {
                LoadSettingsRecord();
                ::Setup.ProgramDir = program;
                ::Setup.TypefaceDir = typeface;
                StoreSettingsRecord();
              }),
              0);
    EXPECT_EQ(::Setup.Outcome, OutcomeNone);
    std::string expected = before;
    const std::size_t at = head.size();
    expected[at] = static_cast<char>(program.size());
    expected.replace(at + 1, program.size(), program);
    expected[at + 80] = static_cast<char>(typeface.size());
    expected.replace(at + 81, typeface.size(), typeface);
    EXPECT_EQ(ReadFile(Product()), expected);
  });
}

// A load and store without any edit is not always without effect. The 40 characters load as 28,
// and the store writes back that shorter length.
TEST_F(SettingsRecordTest, StoreAfterAnUnchangedLoadCutsTo28) {
  const std::string forty = "C:\\" + std::string(37, 'L');
  const std::string before = Filler(20) + "314AR" + Field(40, forty) + Field(6, "C:\\TS\\") + Filler(20);
  WriteFile(Product(), before);
  EXPECT_EQ(RunWithState([] {
              LoadSettingsRecord();
              StoreSettingsRecord();
            }),
            0);
  EXPECT_EQ(::Setup.Outcome, OutcomeNone);
  std::string expected = before;
  // Offset 25 is the first field's length byte: 20 bytes of filler and 5 of signature come before
  // it.
  expected[25] = 28;  // the characters stay; only the length byte says 28 now
  EXPECT_EQ(ReadFile(Product()), expected);
}

TEST_F(SettingsRecordTest, StoreGrowsAFileThatEndsInsideTheRecord) {
  // 45 bytes in all: the signature is complete, but only 30 of the record's 160 bytes are there.
  const std::string before = Filler(10) + "314AR" + Field(6, "C:\\TN\\").substr(0, 30);
  WriteFile(Product(), before);
  EXPECT_EQ(RunWithState([] {
              LoadSettingsRecord();  // fails: fewer than 80 bytes
              EXPECT_EQ(::Setup.Outcome, OutcomeNoProduct);
              ::Setup.Outcome = OutcomeSaved;
              ::Setup.ProgramDir = "E:\\PROG\\";
              ::Setup.TypefaceDir = "E:\\TYPE\\";
              StoreSettingsRecord();
            }),
            0);
  // A store that succeeds leaves Outcome as it was, and the failed load before it does not prevent
  // it.
  EXPECT_EQ(::Setup.Outcome, OutcomeSaved);
  const std::string after = ReadFile(Product());
  // The file grows from 45 to 175 bytes, just enough for the whole record. Only the two lengths
  // and texts are compared below, at 15 and at 15 + 80 = 95; the bytes between them are left open.
  ASSERT_EQ(after.size(), 15u + 160u);
  EXPECT_EQ(after.substr(0, 15), before.substr(0, 15));
  EXPECT_EQ(after.substr(15, 9),
            "\x08"
            "E:\\PROG\\");
  EXPECT_EQ(after.substr(95, 9),
            "\x08"
            "E:\\TYPE\\");
}

TEST_F(SettingsRecordTest, StoreFailuresSetOutcome6AndLeaveTheFile) {
  table::ForEach(RecordFaults(), [&](const std::string& bytes, bool read_only, bool store_fails) {
    if (!store_fails) return;
    WriteProduct(bytes, read_only);
    EXPECT_EQ(RunWithState(StoreSettingsRecord), 0);
    EXPECT_EQ(::Setup.Outcome, OutcomeNoProduct);
    EXPECT_EQ(ReadFile(Product()), bytes);
  });
  // No product executable at all.
  std::filesystem::remove(Product());
  EXPECT_EQ(RunWithState(StoreSettingsRecord), 0);
  EXPECT_EQ(::Setup.Outcome, OutcomeNoProduct);
  EXPECT_FALSE(fixture::Exists(Product()));
}

TEST_F(SettingsRecordTest, StoreOnAFullDiskSetsOutcome6) {
  // A record reaching past the end needs new space the drive does not have.
  const std::string before = "314AR" + Field(3, "A:\\").substr(0, 40);
  // The file has 45 bytes and the record would end at 165, so the store needs 120 more where 10
  // are free. The signature is present, so the failure comes from the lack of space, not from the
  // search.
  WriteFile(Product(), before);
  PlatformConfig config = Machine();
  config.FreeBytes[2] = 10;
  EXPECT_EQ(fixture::Run(config, "",
                         [] {
                           // RunWithState cannot be used here, as it builds its own machine
                           // without the changed free space; the fresh state has to be set by
                           // hand.
                           grid::FreshStart();
                           StoreSettingsRecord();
                         }),
            0);
  EXPECT_EQ(::Setup.Outcome, OutcomeNoProduct);
}

}  // namespace
