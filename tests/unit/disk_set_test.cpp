/*
 * Expands a set of two archives from simulated diskettes to a folder that acts as drive C, and
 * checks the files, the status, the screen and the keys used. The fixture lays out the diskettes,
 * Expand runs ExpandDiskSet under a key script, and the tests then read the results from the host
 * folders and the last screen. A run's exit code tells whether the script was enough, while status
 * holds what ExpandDiskSet reported. Files on drive C stay from one Expand to the next within a
 * test, so a test that repeats runs must clear them where it matters.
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

// These 50 characters stand in columns 15 to 64, hence the 14 spaces before them in the row
// checks.
constexpr char InsertLine[] = "Please insert Registration Pack Disk 2 into drive.";

// Disk 1 holds TN1.PRG, disk 2 TN2.PRG; drive C has \TN and \TS.
class DiskSet : public install::DisketteTest {
 protected:
  // The base class makes the folders first and disk1 and disk2 are then set from its list, so the
  // body can already write to them.
  DiskSet() : DisketteTest({"disk1", "disk2"}, {"TN", "TS"}) {
    // An archive is its members put end to end. The outlines (.OTL) are expected in \TS and the
    // other files in \TN.
    WriteFile(disk1 + "/TN1.PRG", Member("TN.EXE", "program") + Member("ONE.OTL", "outline one"));
    WriteFile(disk2 + "/TN2.PRG", Member("TWO.OTL", "outline two") + Member("HELP.TXT", "help"));
  }

  // Runs ExpandDiskSet on machine with the key script; status into status.
  int Expand(const PlatformConfig& machine, const std::string& keys) {
    // This value remains if the run ends before its body starts, so such a run cannot pass for a
    // status of 0.
    status = 0xFFFF;
    return fixture::Run(machine, keys, [&] {
      ::Setup.EditBuffer = "C:\\TN\\";
      status = 0;
      ExpandDiskSet("C:\\TS\\", status);
    });
  }

  bool FirstExpanded() const {
    return ReadFile(hd + "/TN/TN.EXE") == "program" && ReadFile(hd + "/TS/ONE.OTL") == "outline one";
  }
  bool SecondExpanded() const {
    return ReadFile(hd + "/TS/TWO.OTL") == "outline two" && ReadFile(hd + "/TN/HELP.TXT") == "help";
  }
  // Stricter than the negation of SecondExpanded, which would also hold if just one of the two
  // files had been written.
  bool NothingOfSecond() const { return !Exists(hd + "/TS/TWO.OTL") && !Exists(hd + "/TN/HELP.TXT"); }

  const std::string disk1 = disks[0], disk2 = disks[1];
  uint16_t status = 0;
};

TEST_F(DiskSet, BothArchivesAtHandNeedNoPrompt) {
  std::filesystem::copy_file(disk2 + "/TN2.PRG", disk1 + "/TN2.PRG");
  // A run that waits for a key after its script is used up ends with ExitScriptUsedUp, so 0 shows
  // that no prompt came.
  EXPECT_EQ(Expand(install::DisketteMachine({disk1}, hd), ""), 0) << "waited for a key";
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(FirstExpanded());
  EXPECT_TRUE(SecondExpanded());
}

TEST_F(DiskSet, SingleArchive) {
  // With TN1.PRG gone under that name, TNA.PRG has to be found as the whole set, and no second
  // diskette is asked for.
  std::filesystem::rename(disk1 + "/TN1.PRG", disk1 + "/TNA.PRG");
  EXPECT_EQ(Expand(install::DisketteMachine({disk1}, hd), ""), 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(FirstExpanded());
}

TEST_F(DiskSet, NoArchiveTriesTheSingleOne) {
  std::filesystem::remove(disk1 + "/TN1.PRG");
  EXPECT_EQ(Expand(install::DisketteMachine({disk1}, hd), ""), 0);
  // With neither TN1.PRG nor TNA.PRG the run itself still ends normally; only status tells of the
  // failure.
  EXPECT_EQ(status, 1);
}

TEST_F(DiskSet, FailedFirstArchiveStopsBeforeThePrompt) {
  // The first member is whole; the five bytes behind it are no member and make the archive fail
  // after good data.
  WriteFile(disk1 + "/TN1.PRG", Member("TN.EXE", "program") + "stray");
  EXPECT_EQ(Expand(install::DisketteMachine({disk1, disk2}, hd), ""), 0) << "prompted";
  EXPECT_EQ(status, 100);
  // Now the second archive is at hand without a prompt, and it must still be left alone after the
  // first one failed.
  std::filesystem::copy_file(disk2 + "/TN2.PRG", disk1 + "/TN2.PRG");
  EXPECT_EQ(Expand(install::DisketteMachine({disk1}, hd), ""), 0);
  EXPECT_EQ(status, 100);
  EXPECT_TRUE(NothingOfSecond());
}

TEST_F(DiskSet, PromptWaitsForTheSwapInDriveA) {
  // Ctrl-F4 puts disk 2 into drive A while the prompt waits, and Space then answers the prompt.
  EXPECT_EQ(Expand(install::DisketteMachine({disk1, disk2}, hd), "Ctrl-F4 Space"), 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(FirstExpanded());
  EXPECT_TRUE(SecondExpanded());
  for (int row : {12, 13, 14}) EXPECT_EQ(ScreenRow(row), "") << "row " << row;
}

TEST_F(DiskSet, PromptAndQuestionText) {
  // Left waiting at the question.
  EXPECT_EQ(Expand(install::DisketteMachine({disk1, disk2}, hd), "Space"), ExitScriptUsedUp);
  EXPECT_EQ(ColumnOf(InsertLine, 12), 15);
  EXPECT_EQ(ScreenRow(12), std::string(14, ' ') + InsertLine);
  EXPECT_EQ(ScreenRow(13), std::string(26, ' ') + "That is the wrong diskette.");
  // Read at the full width of 80 (26 + 26 + 28), so that anything left to the right of the
  // question would show.
  EXPECT_EQ(fixture::ScreenText(1, 14, 80), std::string(26, ' ') + "Continue? (press Y or N): " + std::string(28, ' '));
  // Before the key: the prompt's two lines, nothing on row 14.
  EXPECT_EQ(Expand(install::DisketteMachine({disk1, disk2}, hd), ""), ExitScriptUsedUp);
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
  // In the fifth case Space brings the question, Y the prompt, and Enter the question again as
  // disk 1 is still in. The next Space is ignored, y returns to the prompt, and the swap with
  // Enter finds disk 2.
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
    // Start each case with empty folders, or files of an earlier case would satisfy FirstExpanded
    // and upset the check of the second archive.
    std::filesystem::remove_all(hd + "/TN");
    std::filesystem::remove_all(hd + "/TS");
    temp.Folder("hd/TN");
    temp.Folder("hd/TS");
    EXPECT_EQ(Expand(install::DisketteMachine({disk1, disk2}, hd), c.Keys), 0);
    EXPECT_EQ(status, c.Status);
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
  EXPECT_EQ(Expand(install::DisketteMachine({disk1, disk2}, hd), R"(Space "y")"), ExitScriptUsedUp);
  EXPECT_EQ(ScreenRow(13), std::string(27, ' ') + "Press any key when ready.");
  EXPECT_EQ(ScreenRow(14), "");
}

TEST_F(DiskSet, SecondDriveIsProbedWhenDriveAIsEmpty) {
  // The swap takes disk 1 out of drive A, so TN2.PRG can come only from drive B.
  config = install::DisketteMachine({disk1, ""}, hd);
  config.DriveRoots[1] = {disk2};
  EXPECT_EQ(Expand(config, "Ctrl-F4 Space"), 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(SecondExpanded());
}

// A key typed during the first archive answers "Press any key"; the keys
// behind it never answer the question.
TEST_F(DiskSet, TypeAheadAnswersThePromptButNotTheQuestion) {
  // The early x answers the prompt with disk 1 still in. The early n is dropped; had it answered
  // the question, status would be 1. Then y asks again, and the swap with Space completes the set.
  EXPECT_EQ(Expand(install::DisketteMachine({disk1, disk2}, hd), R"(+"x" +"n" "y" Ctrl-F4 Space)"), 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(SecondExpanded());
}

}  // namespace
