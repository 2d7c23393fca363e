// Whole installations from hostile distribution archives: each ends on the
// expansion's error screen with its status, the members before the bad one
// stay, and nothing is written outside the program and typeface
// directories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/host/headless_frontend.h"
#include "console/pc/run/platform.h"
#include "driver/setup_driver.h"
#include "expand/archive_expansion.h"
#include "install_fixture.h"

namespace {

using fixture::ReadFile;
using fixture::ScreenRow;
using fixture::TempFolder;
using fixture::WriteFile;
using install::Header;
using install::Listing;
using install::Member;

struct HostileCase {
  const char* Label;
  std::string Tail;  // what follows the good first member
  int Status;
};

// Gives the line without its indent, which depends on the number of digits in the status.
std::string ErrorLine(int status) {
  return "An error has been reported while expanding the program files (" + std::to_string(status) + ").";
}

// Everything in one folder: drive C holds TNA.PRG and is the working
// directory; a folder beside the drive must stay as it is.
class HostileArchive : public ::testing::Test {
 protected:
  // hd and outside are siblings, so a name that climbs above the root of drive C would land in
  // temp_, where the test lists the entries.
  HostileArchive() {
    hd_ = temp_.Folder("hd");
    outside_ = temp_.Folder("outside");
    WriteFile(outside_ + "/KEEP.TXT", "outside the drive");
    config_ = fixture::MachineOn(hd_);
  }

  // Writes the archive anew before each run, so the test can later compare TNA.PRG with the bytes
  // it passed in.
  int Install(const std::string& archive, const std::string& keys) {
    WriteFile(hd_ + "/TNA.PRG", archive);
    return fixture::Run(config_, keys, [] { RunSetup(); });
  }

  TempFolder temp_;
  std::string hd_, outside_;
  PlatformConfig config_;
};

TEST_F(HostileArchive, EndsOnTheErrorScreenWithItsStatus) {
  const std::string good = Member("GOOD.DAT", "kept");
  const std::string big = install::Noise(30000, 5);
  const std::string big_code = install::Compress(big);
  const std::string small_code = install::Compress("small");
  // Each tail follows a good member, so the status must come from the tail. A header is 26 bytes:
  // 11 of them give 100, whereas a code stream that ends too soon gives 1, whether it was cut, is
  // 1000 bytes shorter than stated, or is stated as 0xFFFFFFFF bytes long.
  const std::vector<HostileCase> cases = {
      {"archive ends inside a header", Header("NEXT.DAT", 7).substr(0, 11), 100},
      {"archive ends inside a member's data", Member("CUT.DAT", big).substr(0, 26 + big_code.size() / 2), 1},
      {"compressed size larger than the file", Header("LONG.DAT", uint32_t(small_code.size() + 1000)) + small_code, 1},
      {"compressed size of 4 GB", Header("HUGE.DAT", 0xFFFFFFFFu) + small_code, 1},
      {"name without NUL", Header("ABCDEFGHIJKLM", uint32_t(small_code.size())) + small_code, 5},
      {"name in a folder that is missing", Member("SUB\\X.DAT", "x"), 3},
      {"name with a forward slash, folder missing", Member("SUB/X.DAT", "x"), 3},
      {"name from the root", Member("\\X.DAT", "x"), RefusedMemberStatus},
      {"name that climbs", Member("..\\X.DAT", "x"), RefusedMemberStatus},
      {"name that is ..", Member("..", "x"), RefusedMemberStatus},
      {"name reaching the other directory", Member("..\\TS\\X.OTL", "x"), RefusedMemberStatus},
      {"name with a drive letter", Member("C:X.DAT", "x"), RefusedMemberStatus},
      {"name with a drive and root", Member("A:\\X.DAT", "x"), RefusedMemberStatus},
      {"name with control bytes",
       Member("A\x01\x1b"
              "B.DAT",
              "x"),
       3},
      {"name that is only a dot", Member(".", "x"), 5},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // GOOD.DAT from the case before would hide a failure to write it in this one, so both
    // directories go and the run has to make them again.
    std::filesystem::remove_all(hd_ + "/TN");
    std::filesystem::remove_all(hd_ + "/TS");
    // The script ends while the error screen waits for C.
    EXPECT_EQ(Install(good + c.Tail, "F2"), ExitScriptUsedUp);
    // The indent is 39 - length / 2: with one digit the line has 65 characters and 7 blanks before
    // it, with three digits 67 and 6.
    EXPECT_EQ(ScreenRow(4), std::string(c.Status < 10 ? 7 : 6, ' ') + ErrorLine(c.Status));
    EXPECT_EQ(ScreenRow(16), std::string(21, ' ') + "Press C after having read the above.");
    // Expands the same archive over what the first run left; C then leaves the error screen and
    // the run ends normally.
    EXPECT_EQ(Install(good + c.Tail, "F2 \"C\""), 0);

    // Both \X.DAT and ..\X.DAT would land here, in the root of drive C.
    EXPECT_EQ(Listing(hd_), (std::vector<std::string>{"TN/", "TNA.PRG", "TS/"}));
    EXPECT_EQ(Listing(hd_ + "/TN"), (std::vector<std::string>{"GOOD.DAT"})) << "a partly written member survived";
    EXPECT_EQ(ReadFile(hd_ + "/TN/GOOD.DAT"), "kept");
    // The member ..\TS\X.OTL would appear here if it were let through.
    EXPECT_TRUE(Listing(hd_ + "/TS").empty());
    EXPECT_EQ(Listing(temp_.Path()), (std::vector<std::string>{"hd/", "outside/"}));
    EXPECT_EQ(Listing(outside_), (std::vector<std::string>{"KEEP.TXT"}));
    EXPECT_EQ(ReadFile(outside_ + "/KEEP.TXT"), "outside the drive");
    EXPECT_EQ(ReadFile(hd_ + "/TNA.PRG"), good + c.Tail) << "the archive changed";
  }
}

}  // namespace
