// The member name rule that tnpack applies is the installer's: a name the
// rule faults is exactly a name whose member the expansion does not write,
// and a sound one lands where its parts say.

#include <gtest/gtest.h>

#include "console/pc/run/platform_config.h"
#include "expand/archive_expansion.h"
#include "install_fixture.h"

namespace {

struct NameCase {
  std::string Field;  // the name field's bytes; 13 without NUL fill it whole
  MemberNameFault Fault;
};

// The field for messages, its bytes outside printable ASCII as \xNN.
std::string Shown(const std::string& field) {
  std::string text;
  for (const char ch : field) {
    const auto c = static_cast<unsigned char>(ch);
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    text += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : std::string(hex);
  }
  return text;
}

const std::vector<NameCase>& NameCases() {
  static const std::vector<NameCase> Cases = {
      {"TN.EXE", MemberNameFault::None},
      {"font.otl", MemberNameFault::None},
      {"LONGERNAME.T", MemberNameFault::None},  // cut to 8.3 by DOS
      {"A\x7F"
       "B",
       MemberNameFault::None},
      {"\x82T\x82.TXT", MemberNameFault::None},
      {"SUB\\X.TXT", MemberNameFault::None},
      {"SUB/X.TXT", MemberNameFault::None},
      {"A\\..\\X", MemberNameFault::None},
      {".\\SUB\\\\X", MemberNameFault::None},
      {"\\X", MemberNameFault::FromRoot},
      {"/X", MemberNameFault::FromRoot},
      {"..\\X", MemberNameFault::ParentFolder},
      {"SUB\\..\\..\\X", MemberNameFault::ParentFolder},
      {"C:X", MemberNameFault::Drive},
      {"SUB\\C:X", MemberNameFault::Drive},
      {"..", MemberNameFault::ParentFolder},
      {"X..Y", MemberNameFault::NotDosName},
      {"A B\\X", MemberNameFault::NotDosName},
      {"A B\\..\\X", MemberNameFault::NotDosName},  // a part taken back must be a name too
      {"SUB\\", MemberNameFault::NoFile},
      {"SUB\\..", MemberNameFault::NoFile},
      {"A\x01"
       "B",
       MemberNameFault::ControlByte},
      {"\x1B[2J", MemberNameFault::ControlByte},
      {"A\nB", MemberNameFault::ControlByte},
      {"A B", MemberNameFault::NotDosName},
      {"A*.TXT", MemberNameFault::NotDosName},
      {"A.B.C", MemberNameFault::NotDosName},
      {".OTL", MemberNameFault::NotDosName},
      {"", MemberNameFault::NoFile},
      {".", MemberNameFault::NoFile},
      {"THIRTEENBYTES", MemberNameFault::NoNul},
  };
  return Cases;
}

TEST(MemberNameRule, FaultOfEachName) {
  for (const NameCase& c : NameCases()) {
    ArchiveMemberHeader header{};
    std::memcpy(header.Name, c.Field.data(), std::min(c.Field.size(), MemberNameFieldSize));
    EXPECT_EQ(FindMemberNameFault(header), c.Fault) << Shown(c.Field);
  }
}

// The parts below the target and the DOS path that duplicates are found by.
TEST(MemberNameRule, PartsAndDosPath) {
  struct PartsCase {
    const char* Name;
    std::vector<std::string> Parts;
    const char* DosPath;
  };
  const PartsCase cases[] = {
      {"font.otl", {"font.otl"}, "FONT.OTL"},
      {"sub/x.txt", {"sub", "x.txt"}, "SUB\\X.TXT"},
      {"A\\..\\X", {"X"}, "X"},
      {".\\SUB\\\\X", {"SUB", "X"}, "SUB\\X"},
      {"LONGERNAME.T", {"LONGERNAME.T"}, "LONGERNA.T"},
      {"..\\X", {}, ""},
      {"SUB\\", {}, ""},
  };
  for (const PartsCase& c : cases) {
    EXPECT_EQ(MemberPathParts(c.Name), c.Parts) << c.Name;
    EXPECT_EQ(MemberDosPath(c.Name), c.DosPath) << c.Name;
  }
}

TEST(MemberNameRule, FaultedExactlyWhenTheExpansionWritesNothing) {
  for (const NameCase& c : NameCases()) {
    SCOPED_TRACE(Shown(c.Field));
    fixture::TempFolder temp;
    const std::string disk = temp.Folder("disk");
    const std::string hd = temp.Folder("hd");
    temp.Folder("hd/TN/SUB");
    fixture::WriteFile(disk + "/TN1.PRG", install::Member(c.Field, "member bytes"));
    uint16_t status = 0xFFFF;
    fixture::Run(install::DisketteMachine({disk}, hd), "",
                 [&] { ExpandArchive("A:TN1.PRG", "C:\\TN\\", "C:\\TS\\", status); });
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(hd)) {
      if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), hd + "/TN").string());
    }
    const bool written = status == 0 && files.size() == 1;
    EXPECT_EQ(written, c.Fault == MemberNameFault::None) << "status " << status;
    if (written) {
      // A folder drive names a new file as DOS does.
      std::string dos_path = MemberDosPath(c.Field);
      std::replace(dos_path.begin(), dos_path.end(), '\\', '/');
      EXPECT_EQ(files[0], dos_path);
    }
  }
}

}  // namespace
