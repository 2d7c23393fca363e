/*
 * Runs ExpandDiskSet on temporary folders that stand for diskettes and a hard disk, feeds it
 * scripted keys and checks the status, the expanded files and the screen rows. Expand does the
 * run, and the tests then judge what it left in status_ and under hd_. A run that gets by with its
 * keys returns 0, while one left waiting returns ExitScriptUsedUp, so an empty script shows that
 * nothing was asked. Ctrl-F4 in a script puts the next diskette of drive A's list into the drive.
 */
#include "expand/disk_set.h"

#include <gtest/gtest.h>

#include "console/dos.h"
#include "driver/setup_state.h"
#include "install_fixture.h"

namespace {

using fixture::ColumnOf;
using fixture::Exists;
using fixture::ReadFile;
using fixture::ScreenRow;
using fixture::WriteFile;
using install::Member;

constexpr char InsertLine[] = "Please insert Registration Pack Disk 2 into drive.";

// Disk 1 holds TN1.PRG, disk 2 TN2.PRG; drive C has \TN and \TS.
class DiskSet : public install::DisketteTest {
 protected:
  DiskSet() : DisketteTest({"disk1", "disk2"}, {"TN", "TS"}) {
    // An archive is its members joined end to end. Both archives mix an .OTL file, expected in
    // \TS, with another file, expected in \TN, so a mix-up of the two targets shows.
    WriteFile(disk1_ + "/TN1.PRG", Member("TN.EXE", "program") + Member("ONE.OTL", "outline one"));
    WriteFile(disk2_ + "/TN2.PRG", Member("TWO.OTL", "outline two") + Member("HELP.TXT", "help"));
  }

  // Runs ExpandDiskSet on machine with the key script; status into status.
  int Expand(const PlatformConfig& machine, const std::string& keys) {
    // This value survives when the body never starts, so a run that ends early cannot pass for
    // status 0.
    status_ = 0xFFFF;
    return fixture::Run(machine, keys, [&] {
      ::Setup.EditBuffer = "C:\\TN\\";
      status_ = 0;
      ExpandDiskSet("C:\\TS\\", status_);
    });
  }

  bool FirstExpanded() const {
    return ReadFile(hd_ + "/TN/TN.EXE") == "program" && ReadFile(hd_ + "/TS/ONE.OTL") == "outline one";
  }
  bool SecondExpanded() const {
    return ReadFile(hd_ + "/TS/TWO.OTL") == "outline two" && ReadFile(hd_ + "/TN/HELP.TXT") == "help";
  }
  // Stricter than a false SecondExpanded, which a single absent file already gives: here neither
  // file may exist.
  bool NothingOfSecond() const { return !Exists(hd_ + "/TS/TWO.OTL") && !Exists(hd_ + "/TN/HELP.TXT"); }

  const std::string disk1_ = disks_[0], disk2_ = disks_[1];
  uint16_t status_ = 0;
};

TEST_F(DiskSet, BothArchivesAtHandNeedNoPrompt) {
  std::filesystem::copy_file(disk2_ + "/TN2.PRG", disk1_ + "/TN2.PRG");
  EXPECT_EQ(Expand(install::DisketteMachine({disk1_}, hd_), ""), 0) << "waited for a key";
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(FirstExpanded());
  EXPECT_TRUE(SecondExpanded());
}

TEST_F(DiskSet, SingleArchive) {
  std::filesystem::rename(disk1_ + "/TN1.PRG", disk1_ + "/TNA.PRG");
  EXPECT_EQ(Expand(install::DisketteMachine({disk1_}, hd_), ""), 0);
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(FirstExpanded());
}

TEST_F(DiskSet, NoArchiveTriesTheSingleOne) {
  std::filesystem::remove(disk1_ + "/TN1.PRG");
  EXPECT_EQ(Expand(install::DisketteMachine({disk1_}, hd_), ""), 0);
  EXPECT_EQ(status_, 1);
}

TEST_F(DiskSet, FailedFirstArchiveStopsBeforeThePrompt) {
  // The member is whole; the five bytes behind it make the archive fail with status 100. The
  // second run has TN2.PRG within reach on the same diskette, and still nothing of it may be
  // expanded.
  WriteFile(disk1_ + "/TN1.PRG", Member("TN.EXE", "program") + "stray");
  EXPECT_EQ(Expand(install::DisketteMachine({disk1_, disk2_}, hd_), ""), 0) << "prompted";
  EXPECT_EQ(status_, 100);
  std::filesystem::copy_file(disk2_ + "/TN2.PRG", disk1_ + "/TN2.PRG");
  EXPECT_EQ(Expand(install::DisketteMachine({disk1_}, hd_), ""), 0);
  EXPECT_EQ(status_, 100);
  EXPECT_TRUE(NothingOfSecond());
}

TEST_F(DiskSet, PromptWaitsForTheSwapInDriveA) {
  EXPECT_EQ(Expand(install::DisketteMachine({disk1_, disk2_}, hd_), "Ctrl-F4 Space"), 0);
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(FirstExpanded());
  EXPECT_TRUE(SecondExpanded());
  for (int row : {12, 13, 14}) EXPECT_EQ(ScreenRow(row), "") << "row " << row;
}

TEST_F(DiskSet, PromptAndQuestionText) {
  // Left waiting at the question.
  EXPECT_EQ(Expand(install::DisketteMachine({disk1_, disk2_}, hd_), "Space"), ExitScriptUsedUp);
  EXPECT_EQ(ColumnOf(InsertLine, 12), 15);
  EXPECT_EQ(ScreenRow(12), std::string(14, ' ') + InsertLine);
  EXPECT_EQ(ScreenRow(13), std::string(26, ' ') + "That is the wrong diskette.");
  // The full 80 columns, 26 blanks, 26 characters and 28 blanks, show that nothing of an earlier
  // text is left behind the question.
  EXPECT_EQ(fixture::ScreenText(1, 14, 80), std::string(26, ' ') + "Continue? (press Y or N): " + std::string(28, ' '));
  // Before the key: the prompt's two lines, nothing on row 14.
  EXPECT_EQ(Expand(install::DisketteMachine({disk1_, disk2_}, hd_), ""), ExitScriptUsedUp);
  EXPECT_EQ(ScreenRow(12), std::string(14, ' ') + InsertLine);
  EXPECT_EQ(ScreenRow(13), std::string(27, ' ') + "Press any key when ready.");
  EXPECT_EQ(ScreenRow(14), "");
}

// Answers to "Continue?": Y (either case) asks again, N gives 1, any other
// key is ignored.
TEST_F(DiskSet, AnswersToTheQuestion) {
  struct Case {
    const char* Keys;
    uint16_t Status;
    bool Second;
  };
  // In the fifth case Space answers the prompt, "Y" brings it back, Enter answers it, the second
  // Space is ignored by the question, "y" asks again, and after the swap Enter finds disk 2.
  const std::vector<Case> cases = {
      {R"(Space "n")", 1, false},
      {R"(Space "N")", 1, false},
      {R"(Space Esc Enter Space "x" F2 "n")", 1, false},
      {R"(Space "y" Ctrl-F4 Space)", 0, true},
      {R"(Space "Y" Enter Space "y" Ctrl-F4 Enter)", 0, true},
      {R"(Space "y" Space "n")", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    // Files left by the case before would satisfy FirstExpanded and SecondExpanded, so both
    // folders start empty.
    std::filesystem::remove_all(hd_ + "/TN");
    std::filesystem::remove_all(hd_ + "/TS");
    temp_.Folder("hd/TN");
    temp_.Folder("hd/TS");
    EXPECT_EQ(Expand(install::DisketteMachine({disk1_, disk2_}, hd_), c.Keys), 0);
    EXPECT_EQ(status_, c.Status);
    EXPECT_TRUE(FirstExpanded());
    EXPECT_EQ(SecondExpanded(), c.Second);
    if (c.Status == 1) {
      // The label line stays; the two rows below it are cleared.
      EXPECT_EQ(ScreenRow(12), std::string(14, ' ') + InsertLine);
      EXPECT_EQ(ScreenRow(13), "");
      EXPECT_EQ(ScreenRow(14), "");
    }
  }
  // After Y the prompt is shown afresh and waits again.
  EXPECT_EQ(Expand(install::DisketteMachine({disk1_, disk2_}, hd_), R"(Space "y")"), ExitScriptUsedUp);
  EXPECT_EQ(ScreenRow(13), std::string(27, ' ') + "Press any key when ready.");
  EXPECT_EQ(ScreenRow(14), "");
}

TEST_F(DiskSet, SecondDriveIsProbedWhenDriveAIsEmpty) {
  // The empty name is a drive without a diskette: after Ctrl-F4 drive A holds nothing, and TN2.PRG
  // can come only from drive B, DriveRoots[1].
  config_ = install::DisketteMachine({disk1_, ""}, hd_);
  config_.DriveRoots[1] = {disk2_};
  EXPECT_EQ(Expand(config_, "Ctrl-F4 Space"), 0);
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(SecondExpanded());
}

// A key typed during the first archive answers "Press any key"; the keys
// behind it never answer the question.
TEST_F(DiskSet, TypeAheadAnswersThePromptButNotTheQuestion) {
  // The + marks a key typed ahead. "x" answers the prompt with disk 1 still in the drive; "n" must
  // be dropped, or the status would be 1; "y" then asks again and the swap succeeds.
  EXPECT_EQ(Expand(install::DisketteMachine({disk1_, disk2_}, hd_), R"(+"x" +"n" "y" Ctrl-F4 Space)"), 0);
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(SecondExpanded());
}

}  // namespace
