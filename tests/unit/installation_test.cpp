/*
 * Runs the setup program with scripted keys, either whole (RunToEnd) or its installation step
 * alone (Install), and compares the files, the screen and the Setup fields that remain. The
 * fixture lays out two diskettes for drive A and a hard disk as drive C; a test changes these
 * folders or config_ before it starts the run. A result of 0 means a normal end, and
 * ExitScriptUsedUp a screen left waiting for a key.
 */
#include "driver/installation.h"

#include <gtest/gtest.h>

#include "console/dos.h"
#include "console/host/screen_dump.h"
#include "driver/setup_driver.h"
#include "driver/setup_state.h"
#include "install_fixture.h"
#include "screen_grid.h"

namespace {

using fixture::Exists;
using fixture::ReadFile;
using fixture::ScreenRow;
using fixture::WriteFile;
using install::Member;

// A product executable with an empty settings record behind the signature.
std::string ProductExecutable() {
  // The signature starts at byte 64 and the 160-byte record at 69, with two fields of 80 bytes at
  // 69 and 149. The filler behind it brings the file to 269 bytes.
  return "MZ" + std::string(62, '\0') + "314AR" + std::string(160, '\0') + std::string(40, '\x90');
}

// The directory texts stored in the record of the executable at path.
std::pair<std::string, std::string> StoredDirectories(const std::string& path) {
  const std::string bytes = ReadFile(path);
  const std::size_t at = bytes.find("314AR");
  // Without the signature or the full 160 bytes after it the result is two empty texts, so the
  // caller's comparison fails and nothing is read past the end.
  if (at == std::string::npos || bytes.size() < at + 5 + 160) return {};
  // A field is a length byte followed by its text, for example 6 and then C:\TN\. The cast to
  // unsigned char keeps a length above 127 from turning negative.
  auto field = [&](std::size_t offset) {
    const auto length = static_cast<unsigned char>(bytes[offset]);
    return bytes.substr(offset + 1, length);
  };
  return {field(at + 5), field(at + 85)};
}

// The snapshot's last line: where the cursor stands and whether it shows.
std::string CursorLine() {
  const std::string snapshot = ScreenSnapshot();
  return snapshot.substr(snapshot.rfind("cursor "));
}

constexpr char ErrorOne[] = "An error has been reported while expanding the program files (1).";

// The distribution set on two diskettes for drive A, and drive C with an old
// \TN that holds a stale profile.
class Installation : public install::DisketteTest {
 protected:
  Installation() : DisketteTest({"disk1", "disk2"}, {"TN"}) {
    setup_program_ = install::Noise(45000, 11);
    product_ = ProductExecutable();
    WriteFile(disk1_ + "/ZERODUD.EXE", setup_program_);
    // Members ending in .OTL are expected in the typeface directory, the others in the program
    // directory. Each archive holds one of each kind, so both must be expanded for a full result.
    WriteFile(disk1_ + "/TN1.PRG", Member("TN.EXE", product_) + Member("SERIF.OTL", "serif outline"));
    WriteFile(disk2_ + "/TN2.PRG", Member("SANS.OTL", install::Noise(30000, 12)) + Member("README.TXT", "read me"));
    WriteFile(hd_ + "/TN/PROFILE.TN", "stale profile");
    // Deleting the stale profile with the wrong directory current could hit this file instead, so
    // it must survive.
    WriteFile(hd_ + "/PROFILE.TN", "someone else's profile");
  }

  int RunToEnd(const std::string& keys) {
    return fixture::Run(config_, keys, [] { RunSetup(); });
  }

  // The installation alone, after start-up, with the directories given (as
  // the entry screens would leave them).
  int Install(const std::string& keys, const std::string& program_dir, const std::string& typeface_dir) {
    return fixture::Run(config_, keys, [=] {
      grid::FreshStart();
      ::Setup.ProgramDir = program_dir;
      ::Setup.TypefaceDir = typeface_dir;
      RunInstallation();
      EndRun();
    });
  }

  // TN.EXE is checked by its stored directories and not against product_, because the installation
  // writes them into its record.
  void ExpectEverythingInstalled() {
    EXPECT_EQ(ReadFile(hd_ + "/TN/ZERODUD.EXE"), setup_program_);
    EXPECT_EQ(ReadFile(hd_ + "/TS/SERIF.OTL"), "serif outline");
    EXPECT_EQ(ReadFile(hd_ + "/TS/SANS.OTL"), install::Noise(30000, 12));
    EXPECT_EQ(ReadFile(hd_ + "/TN/README.TXT"), "read me");
    EXPECT_FALSE(Exists(hd_ + "/TN/PROFILE.TN"));
    EXPECT_EQ(ReadFile(hd_ + "/PROFILE.TN"), "someone else's profile");
    EXPECT_EQ(StoredDirectories(hd_ + "/TN/TN.EXE"), (std::pair<std::string, std::string>{"C:\\TN\\", "C:\\TS\\"}));
    EXPECT_EQ(DosCurrentDirectory(), "C:\\TN");
    EXPECT_EQ(::Setup.Outcome, OutcomeSaved);
    EXPECT_EQ(ScreenRow(11), std::string(19, ' ') + "Your selections have been setup in TN.EXE");
    EXPECT_EQ(CursorLine(), "cursor 1 24 visible\n");
  }

  // Initialised after the base constructor has filled disks_ and before the body of Installation()
  // uses them to write the diskette files.
  const std::string disk1_ = disks_[0], disk2_ = disks_[1];
  std::string setup_program_, product_;
};

TEST_F(Installation, FromDriveAWithTheDefaults) {
  // After F2 the prompt for disk 2 takes two keys: Ctrl-F4 changes the diskette and Space answers
  // the prompt.
  EXPECT_EQ(RunToEnd("F2 Ctrl-F4 Space"), 0);
  EXPECT_EQ(::Setup.CurrentSettings[1], "C:\\TN\\");
  EXPECT_EQ(::Setup.CurrentSettings[2], "C:\\TS\\");
  ExpectEverythingInstalled();
  EXPECT_EQ(install::Listing(hd_), (std::vector<std::string>{"PROFILE.TN", "TN/", "TS/"}));
  EXPECT_EQ(install::Listing(hd_ + "/TN"), (std::vector<std::string>{"README.TXT", "TN.EXE", "ZERODUD.EXE"}));
  // The diskettes are only read.
  EXPECT_EQ(install::Listing(disk1_), (std::vector<std::string>{"TN1.PRG", "ZERODUD.EXE"}));
}

// Waiting for the second diskette: the copy's and the expansion's progress
// lines lived on row 3 alone, which is blank again.
TEST_F(Installation, PromptForTheSecondDiskette) {
  EXPECT_EQ(RunToEnd("F2"), ExitScriptUsedUp);
  for (int row = 1; row <= 25; ++row) {
    std::string expected;
    // Indents follow 39 - length / 2: 50 characters give 14, and the 25 on the next row give 27.
    if (row == 12) expected = std::string(14, ' ') + "Please insert Registration Pack Disk 2 into drive.";
    if (row == 13) expected = std::string(27, ' ') + "Press any key when ready.";
    EXPECT_EQ(ScreenRow(row), expected) << "row " << row;
  }
  EXPECT_EQ(ReadFile(hd_ + "/TN/ZERODUD.EXE"), setup_program_);
  EXPECT_EQ(ReadFile(hd_ + "/TS/SERIF.OTL"), "serif outline");
}

TEST_F(Installation, EscOnTheSettingsScreenInstallsToo) {
  EXPECT_EQ(RunToEnd("Esc Ctrl-F4 Space"), 0);
  ExpectEverythingInstalled();
}

TEST_F(Installation, FromTheHardDiskNothingIsCopied) {
  const std::string source = temp_.Folder("hd/SETUP");
  for (const char* name : {"ZERODUD.EXE", "TN1.PRG"})
    std::filesystem::copy_file(disk1_ + "/" + name, source + "/" + name);
  std::filesystem::copy_file(disk2_ + "/TN2.PRG", source + "/TN2.PRG");
  // The diskettes stay in drive A; the working directory alone moves the source to drive C, and
  // the script holds no key for a prompt.
  config_.HostWorkingDirectory = source;
  EXPECT_EQ(RunToEnd("F2"), 0) << "prompted for a diskette";
  EXPECT_FALSE(Exists(hd_ + "/TN/ZERODUD.EXE"));
  EXPECT_EQ(ReadFile(hd_ + "/TN/README.TXT"), "read me");
  EXPECT_EQ(DosCurrentDirectory(), "C:\\TN");
  EXPECT_EQ(::Setup.Outcome, OutcomeSaved);
}

TEST_F(Installation, ArchivesWithoutTheProductEndInOutcomeSix) {
  WriteFile(disk1_ + "/TN1.PRG", Member("SERIF.OTL", "serif outline"));
  EXPECT_EQ(RunToEnd("F2 Ctrl-F4 Space"), 0);
  EXPECT_EQ(::Setup.Outcome, OutcomeNoProduct);
  EXPECT_EQ(ReadFile(hd_ + "/TS/SERIF.OTL"), "serif outline");
  // The stale profile goes even when the product is missing. In ErrorScreenEndsOnC, where the
  // expansion fails, it stays.
  EXPECT_FALSE(Exists(hd_ + "/TN/PROFILE.TN"));
  EXPECT_EQ(ScreenRow(7), std::string(15, ' ') + "The file TN.EXE is not in the current directory.");
}

// The error screens, left waiting for C.
struct ErrorCase {
  const char* Label;
  std::string Keys;
  std::string ProgramDir;
  int64_t FreeOnC;
  std::vector<std::pair<int, std::string>> Lines;  // row and text, centred
};

TEST_F(Installation, ErrorScreens) {
  const std::vector<std::pair<int, std::string>> disk_full = {
      {4, "The disk became full while expanding the program files."},
      {5, "After this program terminates, you will need to free some"},
      {6, "hard disk space.  You may then run this program (DAZUROR) again."},
      {16, "Press C after having read the above instructions."},
  };
  // The setup program takes 45000 bytes, so 20000 free bytes run out during the copy. With 50000,
  // 5000 are left: enough for TN.EXE and SERIF.OTL from the first archive (269 and 13 bytes), too
  // few for the 30000 of SANS.OTL. A FreeOnC of -1 goes with the cases where space plays no part.
  const std::vector<ErrorCase> cases = {
      {"parent of the program directory missing",
       "F2",
       "C:\\A\\B\\",
       -1,
       {{4, "An error has been reported while expanding the program files (3)."},
        {16, "Press C after having read the above."}}},
      {"second diskette declined",
       R"(F2 Space "n")",
       "C:\\TN\\",
       -1,
       {{4, ErrorOne}, {16, "Press C after having read the above."}}},
      {"disk full during the copy", "F2", "C:\\TN\\", 20000, disk_full},
      {"disk full during the second archive", "F2 Ctrl-F4 Space", "C:\\TN\\", 50000, disk_full},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Files from the case before must not take part in this one: \TN starts empty and \TS missing.
    std::filesystem::remove_all(hd_ + "/TN");
    std::filesystem::remove_all(hd_ + "/TS");
    temp_.Folder("hd/TN");
    config_.FreeBytes[2] = c.FreeOnC;
    EXPECT_EQ(Install(c.Keys, c.ProgramDir, "C:\\TS\\"), ExitScriptUsedUp);
    for (int row = 1; row <= 25; ++row) {
      std::string expected;
      for (const auto& [line_row, text] : c.Lines) {
        if (line_row == row) expected = std::string(39 - text.size() / 2, ' ') + text;
      }
      EXPECT_EQ(ScreenRow(row), expected) << "row " << row;
    }
    EXPECT_EQ(DosCurrentDirectory(), "A:\\") << "the directory is changed only after success";
  }
}

TEST_F(Installation, ErrorScreenEndsOnC) {
  config_.FreeBytes[2] = 50000;
  // The error screen is offered Enter, Esc and "x" before a lower-case "c", and the run must end
  // before the keys run out.
  EXPECT_EQ(Install(R"(F2 Ctrl-F4 Space Enter Esc "x" "c")", "C:\\TN\\", "C:\\TS\\"), 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(ScreenRow(row), "") << "row " << row;
  EXPECT_EQ(CursorLine(), "cursor 1 24 visible\n");
  // What was complete before the disk filled stays.
  EXPECT_EQ(ReadFile(hd_ + "/TN/ZERODUD.EXE"), setup_program_);
  // Still the bytes from the archive: after a failed expansion the directories are not stored, nor
  // is the old profile deleted.
  EXPECT_EQ(ReadFile(hd_ + "/TN/TN.EXE"), product_);
  EXPECT_TRUE(Exists(hd_ + "/TN/PROFILE.TN"));
  EXPECT_EQ(::Setup.ExpandStatus, DosShortWrite);
}

TEST_F(Installation, ProgramDirectoryThatCannotBeMadeCurrentIsFatal) {
  // Nothing to expand, so nothing fails before the change of directory.
  const std::string source = temp_.Folder("hd/SETUP");
  WriteFile(source + "/TNA.PRG", "");
  config_.HostWorkingDirectory = source;
  // The change to drive Q fails as a run-time error, so its code becomes the exit code and no
  // error screen waits for C.
  EXPECT_EQ(Install("F2", "Q:\\TN\\", "C:\\TS\\"), DosInvalidDrive);
  EXPECT_NE(ScreenSnapshot().find("Runtime error 015 at "), std::string::npos);
}

TEST_F(Installation, CopyOntoItselfLeavesTheSetupProgram) {
  // Started from A:\ with A:\ as the program directory.
  std::filesystem::copy_file(disk2_ + "/TN2.PRG", disk1_ + "/TN2.PRG");
  // Source and target of the copy are one file here, and emptying the target before reading would
  // lose the setup program. TN2.PRG lies on the same diskette, so F2 is the only key needed.
  EXPECT_EQ(Install("F2", "A:\\", "C:\\TS\\"), 0);
  EXPECT_EQ(ReadFile(disk1_ + "/ZERODUD.EXE"), setup_program_);
  EXPECT_EQ(ReadFile(disk1_ + "/README.TXT"), "read me");
  EXPECT_EQ(::Setup.Outcome, OutcomeSaved);
  EXPECT_EQ(StoredDirectories(disk1_ + "/TN.EXE"), (std::pair<std::string, std::string>{"A:\\", "C:\\TS\\"}));
}

}  // namespace
