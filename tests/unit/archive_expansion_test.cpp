#include "expand/archive_expansion.h"

#include <gtest/gtest.h>

#include <map>

#include "console/console.h"
#include "console/dos.h"
#include "console/dos_memory.h"
#include "console/pc/machine/pc_screen.h"
#include "console/text_console.h"
#include "install_fixture.h"

namespace {

using fixture::Exists;
using fixture::ReadFile;
using fixture::WriteFile;
using install::Member;

// What one ExpandArchive call left behind.
struct Result {
  // ExpectTidy rejects the exit code and the flags as they start here, so a run that stops before
  // its measurements cannot pass.
  int ExitCode = -1;
  uint16_t Status = 0xFFFF;
  bool RowBlank = false;
  bool WholeWindow = false;
  uint32_t FreeAfter = 0;
};

// A diskette in drive A holding TN1.PRG, and drive C with \TN and \TS.
class Expansion : public install::DisketteTest {
 protected:
  Expansion() : DisketteTest({"disk"}, {"TN", "TS"}) {}

  Result Expand(const std::string& archive, const std::string& path = "A:TN1.PRG") {
    WriteFile(disk_ + "/TN1.PRG", archive);
    Result result;
    result.ExitCode = fixture::Run(config_, "", [&] {
      WriteAt(1, 3, "a line that the expansion must blank");
      ExpandArchive(path, "C:\\TN\\", "C:\\TS\\", result.Status);
      result.RowBlank = fixture::ScreenRow(3).empty();
      result.WholeWindow =
          Screen.WindowLeft == 1 && Screen.WindowTop == 1 && Screen.WindowRight == 80 && Screen.WindowBottom == 25;
      result.FreeAfter = MemAvail();
    });
    return result;
  }

  const std::string disk_ = disks_[0];
};

// Every failure leaves the same screen and memory as a success.
void ExpectTidy(const Result& r, uint32_t heap = 150000) {
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(r.RowBlank);
  EXPECT_TRUE(r.WholeWindow);
  EXPECT_EQ(r.FreeAfter, heap) << "blocks not released";
}

TEST_F(Expansion, MembersLandByExtensionWithTheirBytes) {
  const std::string exe = install::Prose(60000);  // three output blocks
  const std::string exact = install::Noise(25000, 1);
  const std::string outline = install::Noise(3000, 2);
  const std::string lower = "lower-case outline";
  WriteFile(hd_ + "/TN/README.TXT", "an older file, replaced");
  const Result r = Expand(Member("TN.EXE", exe) + Member("EXACT.BIN", exact) + Member("SERIF.OTL", outline) +
                          Member("font.otl", lower) + Member("EMPTY", "") + Member("README.TXT", "new"));
  ExpectTidy(r);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(ReadFile(hd_ + "/TN/TN.EXE"), exe);
  EXPECT_EQ(ReadFile(hd_ + "/TN/EXACT.BIN"), exact);
  EXPECT_EQ(ReadFile(hd_ + "/TS/SERIF.OTL"), outline);
  // Only the upper-case extension marks an outline.
  EXPECT_EQ(ReadFile(hd_ + "/TN/FONT.OTL"), lower);
  EXPECT_FALSE(Exists(hd_ + "/TS/FONT.OTL"));
  EXPECT_TRUE(Exists(hd_ + "/TN/EMPTY"));
  EXPECT_EQ(ReadFile(hd_ + "/TN/EMPTY"), "");
  EXPECT_EQ(ReadFile(hd_ + "/TN/README.TXT"), "new");
  EXPECT_EQ(install::Listing(hd_ + "/TN"),
            (std::vector<std::string>{"EMPTY", "EXACT.BIN", "FONT.OTL", "README.TXT", "TN.EXE"}));
  EXPECT_EQ(install::Listing(hd_ + "/TS"), (std::vector<std::string>{"SERIF.OTL"}));
}

// Broken archives: status, and what stays in the program directory.
struct BrokenCase {
  const char* Label;
  std::string Archive;
  uint16_t Status;
  std::map<std::string, std::string> Kept;  // file in \TN and its bytes
};

TEST_F(Expansion, BrokenArchivesReportTheirStatus) {
  const std::string good = Member("GOOD.DAT", "kept");
  const std::string big = install::Noise(40000, 3);
  const std::vector<BrokenCase> cases = {
      {"empty archive", "", 0, {}},
      {"one stray byte", good + "x", 100, {{"GOOD.DAT", "kept"}}},
      {"25 stray bytes", good + std::string(25, 'x'), 100, {{"GOOD.DAT", "kept"}}},
      {"header cut short", good + install::Header("NEXT.DAT", 10).substr(0, 20), 100, {{"GOOD.DAT", "kept"}}},
      {"compressed size short", good + Member("CUT.DAT", big, -200), 1, {{"GOOD.DAT", "kept"}}},
      {"archive ends within data", good + Member("CUT.DAT", big).substr(0, 30000), 1, {{"GOOD.DAT", "kept"}}},
      {"garbage code stream", good + install::Header("BAD.DAT", 4) + "\xFF\xFF\xFF\xFF", 1, {{"GOOD.DAT", "kept"}}},
      // Thirteen name bytes and no NUL: an empty name, so the create meets
      // the bare directory, which DOS refuses.
      {"name without NUL",
       good + install::Header("ABCDEFGHIJKLM", 4) + "\x80\x80",
       DosAccessDenied,
       {{"GOOD.DAT", "kept"}}},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.Label);
    std::filesystem::remove_all(hd_ + "/TN");
    temp_.Folder("hd/TN");
    const Result r = Expand(c.Archive);
    ExpectTidy(r);
    EXPECT_EQ(r.Status, c.Status);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.Kept) {
      names.push_back(name);
      EXPECT_EQ(ReadFile(hd_ + "/TN/" + name), bytes);
    }
    EXPECT_EQ(install::Listing(hd_ + "/TN"), names) << "a partly written member survived";
    EXPECT_TRUE(install::Listing(hd_ + "/TS").empty());
  }
}

// A member name leaves its target directory only through a drive, the root
// or a ".." above it: such a name is refused, and nothing is written for it.
TEST_F(Expansion, NamesThatLeaveTheTargetAreRefused) {
  temp_.Folder("hd/TN/A");
  // A folder part that ends in no file (NEW\ or A\. as stored)
  // names no file below the target either.
  const std::vector<std::string> names = {
      "..\\X", "..\\TS\\X.OTL", "C:X",          "A:X",          "A\\C:X", "\\X",  "/X",
      "..",    "C:\\X",         "X\\..\\..\\Y", "A\\..\\..\\X", "NEW\\",  "A\\.", "A/.."};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Result r = Expand(Member("FIRST.DAT", "first") + Member(name, "hostile") + Member("LAST.DAT", "last"));
    ExpectTidy(r);
    EXPECT_EQ(r.Status, RefusedMemberStatus);
    EXPECT_EQ(install::Listing(hd_), (std::vector<std::string>{"TN/", "TS/"}));
    EXPECT_EQ(install::Listing(hd_ + "/TN"), (std::vector<std::string>{"A/", "FIRST.DAT"}));
    EXPECT_TRUE(install::Listing(hd_ + "/TN/A").empty());
    EXPECT_TRUE(install::Listing(hd_ + "/TS").empty());
    EXPECT_EQ(install::Listing(disk_), (std::vector<std::string>{"TN1.PRG"}));
    std::filesystem::remove(hd_ + "/TN/FIRST.DAT");
  }
}

// A name with a folder part is written below its target directory, into a
// folder that must exist: a missing one fails as the create does under DOS.
TEST_F(Expansion, NamesWithAFolderAreWrittenBelowTheTarget) {
  temp_.Folder("hd/TN/SUB");
  temp_.Folder("hd/TS/FONTS");
  const Result r = Expand(Member("SUB\\X.TXT", "in sub") + Member("SUB/Y.TXT", "slash") +
                          Member("FONTS\\A.OTL", "outline") + Member("s\\..\\TOP.TXT", "top"));
  ExpectTidy(r);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(ReadFile(hd_ + "/TN/SUB/X.TXT"), "in sub");
  EXPECT_EQ(ReadFile(hd_ + "/TN/SUB/Y.TXT"), "slash");
  EXPECT_EQ(ReadFile(hd_ + "/TS/FONTS/A.OTL"), "outline");
  EXPECT_EQ(ReadFile(hd_ + "/TN/TOP.TXT"), "top");

  for (const char* name : {"NEW\\X.TXT", "SUB\\NEW\\X"}) {
    SCOPED_TRACE(name);
    const Result missing = Expand(Member("FIRST.DAT", "first") + Member(name, "x"));
    ExpectTidy(missing);
    EXPECT_EQ(missing.Status, DosPathNotFound);
    EXPECT_EQ(ReadFile(hd_ + "/TN/FIRST.DAT"), "first");
    EXPECT_FALSE(Exists(hd_ + "/TN/NEW"));
    EXPECT_FALSE(Exists(hd_ + "/TN/SUB/NEW"));
  }
}

// Expanded in the program directory itself, a member named like the archive
// would empty the archive while it is being read.
TEST_F(Expansion, MemberNamedLikeTheArchiveLeavesItIntact) {
  for (const std::string name : {"TN1.PRG", "tn1.prg"}) {
    SCOPED_TRACE(name);
    const std::string archive = Member("FIRST.DAT", "first") + Member(name, "overwrite");
    WriteFile(hd_ + "/TN/TN1.PRG", archive);
    config_.HostWorkingDirectory = hd_ + "/TN";
    uint16_t status = 0;
    const int code = fixture::Run(config_, "", [&] { ExpandArchive("C:TN1.PRG", "C:\\TN\\", "C:\\TS\\", status); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(status, RefusedMemberStatus);
    EXPECT_EQ(ReadFile(hd_ + "/TN/TN1.PRG"), archive);
    EXPECT_EQ(ReadFile(hd_ + "/TN/FIRST.DAT"), "first");
  }
}

TEST_F(Expansion, ArchiveThatCannotBeOpenedGivesOne) {
  const Result r = Expand(Member("GOOD.DAT", "kept"), "A:NOSUCH.PRG");
  ExpectTidy(r);
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(install::Listing(hd_ + "/TN").empty());
}

// Too little memory for one of the three blocks (25,000, 25,000 and
// 30,000 bytes): status 1 before any member is touched.
TEST_F(Expansion, TooLittleMemoryGivesOne) {
  for (const uint32_t heap : {0u, 24999u, 30000u, 49999u, 79999u}) {
    SCOPED_TRACE(heap);
    config_.HeapBytes = heap;
    const Result r = Expand(Member("GOOD.DAT", "kept"));
    ExpectTidy(r, heap);
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(install::Listing(hd_ + "/TN").empty());
  }
  config_.HeapBytes = 80000;
  const Result r = Expand(Member("GOOD.DAT", "kept"));
  ExpectTidy(r, 80000);
  EXPECT_EQ(r.Status, 0);
}

TEST_F(Expansion, FullDiskDeletesTheMemberBeingWritten) {
  const std::string first = install::Noise(10000, 4);
  config_.FreeBytes[2] = 30000;
  const Result r =
      Expand(Member("FIRST.DAT", first) + Member("SECOND.DAT", install::Noise(40000, 5)) + Member("THIRD.DAT", "3"));
  ExpectTidy(r);
  EXPECT_EQ(r.Status, DosShortWrite);
  EXPECT_EQ(ReadFile(hd_ + "/TN/FIRST.DAT"), first);
  EXPECT_EQ(install::Listing(hd_ + "/TN"), (std::vector<std::string>{"FIRST.DAT"}));
}

TEST_F(Expansion, MissingTargetDirectoryGivesTheCreatesCode) {
  std::filesystem::remove_all(hd_ + "/TS");
  const Result r = Expand(Member("GOOD.DAT", "kept") + Member("SERIF.OTL", "outline"));
  ExpectTidy(r);
  EXPECT_EQ(r.Status, DosPathNotFound);
  EXPECT_EQ(ReadFile(hd_ + "/TN/GOOD.DAT"), "kept");
}

TEST(ExpansionNames, TypefaceMembersByExtension) {
  // The three characters after the first dot decide, in upper case only. SERIF.OTLX gives OTL and
  // counts, while A.B.OTL gives B.O and D.IR\A.TXT gives IR\, which do not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SERIF.OTL", true}, {"serif.otl", false},   {"SERIF.Otl", false}, {"SERIF.OTLX", true},
      {"A.B.OTL", false},  {"OTL", false},         {".OTL", true},       {"SERIF.OT", false},
      {"X\\A.OTL", true},  {"D.IR\\A.TXT", false}, {"C:A.OTL", true},    {"", false},
  };
  for (const auto& [name, typeface] : cases) EXPECT_EQ(IsTypefaceMember(name), typeface) << name;
}

TEST(ExpansionNames, NamesThatStayInTheTarget) {
  // Two dots within a longer name, as in X..Y, are no step up, and A\..\B returns only to the
  // target. The empty name passes here and is left for the create to refuse.
  for (const char* name : {"TN.EXE", "font.otl", "", "A.B", "X", "X..Y", "A\\B", "A/B", "A\\..\\B", ".\\X"}) {
    EXPECT_TRUE(StaysInTargetDirectory(name)) << name;
  }
  // A colon or a leading slash is enough to refuse a name. S\.. stays within the target but ends
  // at the folder itself, so it names no file.
  for (const char* name : {"..", "..\\X", "A\\..\\..", "C:X", "X:", "\\X", "/X", "\\", "SUB\\", "SUB/.", "S\\.."}) {
    EXPECT_FALSE(StaysInTargetDirectory(name)) << name;
  }
}

TEST(ExpansionNames, ProgressLine) {
  EXPECT_EQ(ExpandingLine("font.otl", "c:\\tn\\"), "Expanding:  FONT.OTL  To:  C:\\TN\\FONT.OTL");
  EXPECT_EQ(ExpandingLine("SERIF.OTL", "C:\\TS\\"), "Expanding:  SERIF.OTL  To:  C:\\TS\\SERIF.OTL");
  // With no name between them, the two gaps of two spaces meet and make four.
  EXPECT_EQ(ExpandingLine("", "C:\\TN\\"), "Expanding:    To:  C:\\TN\\");
}

}  // namespace
