// Diskette images as drives, on images made by mkfs.fat and filled by
// mtools: the DOS services read them as a write-protected diskette, damage
// becomes a data error of the operation that meets it, and the run starts
// where the drives and TNSETUP_CURRENT say.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "console/dos.h"
#include "console/pc/dos/dos_machine.h"
#include "console/probes.h"
#include "diskette_fixture.h"
#include "driver/setup_driver.h"
#include "headless_fixture.h"
#include "install_fixture.h"

namespace {

using fixture::ReadFile;
using fixture::ScreenRow;
using fixture::WriteFile;

using Results = std::vector<std::pair<std::string, uint16_t>>;

// The whole file, read in blocks of block bytes; "" when it does not open.
std::string ReadWhole(const std::string& path, uint32_t block) {
  // An empty file also gives "". A read error ends the loop with the bytes so far, which a
  // comparison with the expected contents then reveals.
  DosFile file;
  DosOpenExisting(file, path);
  if (IoResult() != DosOk) return "";
  std::string bytes;
  std::vector<char> buffer(block);
  while (!DosAtEnd(file)) {
    const uint32_t got = DosRead(file, buffer.data(), block, true);
    // A read that delivers nothing must end the loop as well, or a file that never reports its end
    // would keep it running.
    if (IoResult() != DosOk || got == 0) break;
    bytes.append(buffer.data(), got);
  }
  DosClose(file);
  IgnoreStatus(IoResult());
  return bytes;
}

// Drive A is a 1440 KB image with files in the root and in SUB, some under lower-case names, and
// drive C an empty host folder. The tests either use the image as it is or overwrite the file with
// a damaged copy before a run.
class ImageDrive : public images::ImageTest {
 protected:
  void SetUp() override {
    images::ImageTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    hd_ = folder_.Folder("hd");
    elsewhere_ = folder_.Folder("elsewhere");
    image_ = Format("a.img", 1440);
    Tool(image_, "mmd", "::Sub");
    Copy(image_, note_, "sub/note.txt", "note.txt");
    Copy(image_, "Read me first.\r\n", "readme.txt", "readme.txt");
    Copy(image_, "locked", "RO.TXT");
    // The attribute is set after the copy; the tests then expect access to this file to be denied
    // (5) even before write protection counts.
    Tool(image_, "mattrib", "+r ::RO.TXT");
    // BIG, last, takes the clusters of a deleted file and more, so that its
    // chain is not one run.
    Copy(image_, install::Noise(1024, 1), "GAP1");
    // GAP2 stays where it is when GAP1 goes, so the hole in front of it holds only 1024 of BIG's
    // 70000 bytes and the chain has to jump over GAP2.
    Copy(image_, install::Noise(1024, 2), "GAP2");
    Tool(image_, "mdel", "::GAP1");
    Copy(image_, big_, "BIG");
    config_.DriveRoots[0] = {image_};
    config_.DriveRoots[2] = {hd_};
    // This folder lies on neither drive, so the run starts on the image, at A:\, and the tests can
    // use names without a drive.
    config_.HostWorkingDirectory = elsewhere_;
  }

  // The first cluster of the file or folder at path in the image as it is
  // now.
  uint32_t FirstCluster(const std::vector<std::string>& path) {
    // Opens the image anew and also stores its layout in layout_, so a test must call this before
    // it uses layout_.
    images::VolumeInMemory opened(image_);
    EXPECT_NE(opened.Volume, nullptr) << opened.Error;
    FatNode node;
    EXPECT_EQ(opened.Volume->Find(path, node), DosOk);
    layout_ = opened.Volume->Layout();
    return node.FirstCluster;
  }

  // More than 65535 bytes, so a size or position kept in 16 bits would show. Read in blocks of
  // 30000, it takes three reads, and the later two start in the middle of a sector.
  const std::string big_ = install::Noise(70000, 3);
  const std::string note_ = install::Prose(3000);
  std::string hd_, elsewhere_, image_;
  FatLayout layout_;
  PlatformConfig config_;
};

TEST_F(ImageDrive, ReadsAsAWriteProtectedDisketteAndRefusesEveryChange) {
  const std::string before = ReadFile(image_);
  struct stat stat_before {};
  ::stat(image_.c_str(), &stat_before);
  Results results;
  std::string read, big_read, note_read, current, in_sub;
  // The 99 makes sure that the 0 checked later was really returned by DosWrite.
  uint32_t size = 0, position = 0, written = 99;
  // These four start as the opposite of what is expected, so a body that stops early cannot pass.
  bool at_end_before = true, at_end_after = false, same_file = false, same_elsewhere = true;
  bool exists[4] = {};
  fixture::Run(config_, "", [&] {
    // Takes the status of the operation just done, so it has to follow it directly. The name
    // stored with it tells which step differs when the lists are compared.
    auto note_code = [&](const std::string& what) { results.emplace_back(what, IoResult()); };
    current = DosCurrentDirectory();
    DosFile file;
    DosOpenExisting(file, "readme.TXT");
    note_code("open");
    char buffer[4];
    // The arguments are evaluated before assign runs, so the buffer is filled by the time its
    // bytes are copied.
    read.assign(buffer, DosRead(file, buffer, 4, false));
    note_code("read");
    size = DosFileSize(file);
    DosSeek(file, 3);
    position = DosFilePosition(file);
    at_end_before = DosAtEnd(file);
    DosSeek(file, size);
    at_end_after = DosAtEnd(file);
    // One status stands for the whole group: the seeks, the position and the two end tests must
    // all leave it at 0.
    note_code("seek, position, size, end-of-file test");
    written = DosWrite(file, "abcd", 4);
    note_code("write");
    same_file = DosSameFile("a:\\README.TXT", file);
    // The same name on another drive is not the same file.
    same_elsewhere = DosSameFile("C:\\README.TXT", file);
    DosClose(file);
    note_code("close");
    for (const auto& [what, path] :
         std::vector<std::pair<std::string, std::string>>{{"open read-only file", "RO.TXT"},
                                                          {"open folder", "SUB"},
                                                          {"open missing", "NOPE"},
                                                          {"open in missing folder", "NOPE\\X"}}) {
      DosOpenExisting(file, path);
      note_code(what);
    }
    for (const auto& [what, path] :
         std::vector<std::pair<std::string, std::string>>{{"create new", "NEW.TXT"},
                                                          {"create over existing", "README.TXT"},
                                                          {"create over read-only", "RO.TXT"},
                                                          {"create in missing folder", "NODIR\\NEW.TXT"}}) {
      DosCreate(file, path);
      note_code(what);
    }
    for (const auto& [what, path] : std::vector<std::pair<std::string, std::string>>{
             {"delete", "README.TXT"}, {"delete missing", "NOPE"}, {"delete folder", "SUB"}}) {
      DosDelete(path);
      note_code(what);
    }
    for (const auto& [what, path] :
         std::vector<std::pair<std::string, std::string>>{{"make directory", "NEWDIR"},
                                                          {"make existing directory", "SUB"},
                                                          {"make directory in missing folder", "NODIR\\NEW"}}) {
      DosMakeDirectory(path);
      note_code(what);
    }
    exists[0] = FileExists("A:readme.txt");
    exists[1] = FileExists("A:\\SUB\\NOTE.TXT");
    exists[2] = FileExists("RO.TXT");
    exists[3] = FileExists("SUB");
    big_read = ReadWhole("BIG", 30000);
    // The directory changes come last because the names above are relative to the root. The failed
    // change must leave the directory alone: "a:sub" has no leading backslash and is found only
    // from A:\.
    DosChangeDirectory("A:nope");
    note_code("change to missing directory");
    DosChangeDirectory("a:sub");
    note_code("change directory");
    in_sub = DosCurrentDirectory();
    note_read = ReadWhole("note.txt", 1000);
  });
  // Write protection (150) is reported only where the request could otherwise be carried out.
  // Creating over README.TXT gives 150, but over RO.TXT it gives access denied (5), in NODIR path
  // not found (3), and deleting NOPE gives file not found (2).
  const Results expected = {
      {"open", 0},
      {"read", 0},
      {"seek, position, size, end-of-file test", 0},
      {"write", 150},
      {"close", 0},
      {"open read-only file", 5},
      {"open folder", 5},
      {"open missing", 2},
      {"open in missing folder", 3},
      {"create new", 150},
      {"create over existing", 150},
      {"create over read-only", 5},
      {"create in missing folder", 3},
      {"delete", 150},
      {"delete missing", 2},
      {"delete folder", 5},
      {"make directory", 150},
      {"make existing directory", 5},
      {"make directory in missing folder", 3},
      {"change to missing directory", 3},
      {"change directory", 0},
  };
  EXPECT_EQ(results, expected);
  EXPECT_EQ(current, "A:\\");
  EXPECT_EQ(read, "Read");
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(position, 3u);
  EXPECT_FALSE(at_end_before);
  EXPECT_TRUE(at_end_after);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(same_file);
  EXPECT_FALSE(same_elsewhere);
  EXPECT_TRUE(exists[0]);
  EXPECT_TRUE(exists[1]);
  // RO.TXT is there, yet FileExists says no, in line with the 5 that opening it gives; the same
  // goes for the folder SUB.
  EXPECT_FALSE(exists[2]);
  EXPECT_FALSE(exists[3]);
  EXPECT_EQ(big_read, big_);
  EXPECT_EQ(in_sub, "A:\\SUB");
  EXPECT_EQ(note_read, note_);
  // The image is never written, nor even touched.
  EXPECT_EQ(ReadFile(image_), before);
  struct stat stat_after {};
  ::stat(image_.c_str(), &stat_after);
  // Seconds alone would miss a rewrite within the same second, so the nanoseconds are compared
  // too.
  EXPECT_EQ(stat_after.st_mtim.tv_sec, stat_before.st_mtim.tv_sec);
  EXPECT_EQ(stat_after.st_mtim.tv_nsec, stat_before.st_mtim.tv_nsec);
  // No refused change may have ended up on drive C instead.
  EXPECT_TRUE(install::Listing(hd_).empty());
}

TEST_F(ImageDrive, DamageIsADataErrorOfTheOperationThatMeetsIt) {
  const uint32_t big_cluster = FirstCluster({"BIG"});
  const uint32_t sub_cluster = FirstCluster({"SUB"});
  // Valid only because the FirstCluster calls above have filled layout_.
  const std::size_t fat = layout_.FatOffset;
  const std::string good = ReadFile(image_);
  struct Case {
    const char* What;
    std::string Bytes;
    const char* Codes;  // open BIG, read it, change to SUB, open SUB\NOTE.TXT
  };
  std::string loop = good, sub_loop = good;
  // The entry of the first cluster points to itself, the shortest possible loop; a reader that
  // merely followed the chain would never finish.
  images::SetFat12Next(loop, fat, big_cluster, big_cluster);
  images::SetFat12Next(sub_loop, fat, sub_cluster, sub_cluster);
  // The codes show which step needs the damaged part. A loop in BIG is found when it is opened
  // (154), so there is no read and "-" stands in its place. Cut after 40 sectors of data, BIG
  // still opens, as root and FAT are whole, and only the read fails, while SUB and its note lie
  // before the cut. With 100 bytes of root directory left, all lookups fail.
  const std::vector<Case> cases = {
      {"a file's chain loops", loop, "154 - 0 0"},
      // Changing into it reads only the root, as on DOS.
      {"a folder's chain loops", sub_loop, "0 0 0 154"},
      {"the image ends inside a file", good.substr(0, layout_.DataOffset + 40 * 512), "0 154 0 0"},
      {"the image ends inside the root directory", good.substr(0, layout_.RootOffset + 100), "154 - 154 154"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case replaces the whole file, so no damage carries over from the one before.
    WriteFile(image_, c.Bytes);
    std::string codes;
    fixture::Run(config_, "", [&] {
      auto add = [&](const std::string& code) { codes += (codes.empty() ? "" : " ") + code; };
      DosFile file;
      DosOpenExisting(file, "BIG");
      add(std::to_string(IoResult()));
      std::vector<char> buffer(big_.size());
      if (file.IsOpen()) {
        DosRead(file, buffer.data(), static_cast<uint32_t>(buffer.size()), true);
        add(std::to_string(IoResult()));
      } else {
        add("-");
      }
      DosChangeDirectory("SUB");
      add(std::to_string(IoResult()));
      // The full path keeps this step independent of whether the directory change worked.
      DosOpenExisting(file, "\\SUB\\NOTE.TXT");
      add(std::to_string(IoResult()));
    });
    EXPECT_EQ(codes, c.Codes);
  }
}

// A damaged diskette in a whole installation: a read that fails is the
// copy's error, and inside an archive member the decoder's (1); a second
// diskette whose archive cannot be opened is the wrong diskette.
TEST_F(ImageDrive, AnInstallationMeetsTheDamageAsAnyFailingDiskette) {
  const std::string disk1 = Format("disk1.img", 720), disk2 = Format("disk2.img", 720);
  const std::string product = "MZ" + std::string(62, '\0') + "314AR" + std::string(160, '\0');
  Copy(disk1, install::Noise(20000, 4), "ZERODUD.EXE");
  Copy(disk1, install::Member("TN.EXE", product) + install::Member("SERIF.OTL", install::Noise(60000, 5)), "TN1.PRG");
  Copy(disk2, install::Member("SANS.OTL", "sans"), "TN2.PRG");
  const std::string good1 = ReadFile(disk1), good2 = ReadFile(disk2);
  // The layout and the archive's first cluster are taken from the undamaged disk 2, before the
  // cases overwrite the files.
  images::VolumeInMemory opened(disk2);
  ASSERT_NE(opened.Volume, nullptr) << opened.Error;
  FatNode archive;
  ASSERT_EQ(opened.Volume->Find({"TN2.PRG"}, archive), DosOk);
  const FatLayout g = opened.Volume->Layout();
  // ZERODUD.EXE fills the first 20 clusters, TN1.PRG follows.
  const auto cut = [&](uint32_t clusters) { return good1.substr(0, g.DataOffset + clusters * g.ClusterBytes); };
  std::string looped2 = good2;  // both disks have the same layout
  images::SetFat12Next(looped2, g.FatOffset, archive.FirstCluster, archive.FirstCluster);
  struct Case {
    const char* What;
    std::string Disk1, Disk2;
    const char* Keys;
    int Row;
    std::string Text;
  };
  // A cluster here is 1024 bytes, so 20000 bytes of ZERODUD.EXE take 20. Keeping 10 clusters
  // breaks its copy, which reports 154. Keeping 40 leaves it whole and stops 20480 bytes into
  // TN1.PRG, inside SERIF.OTL, where the decoder reports 1. In the last case TN2.PRG is listed on
  // disk 2 but cannot be opened, and setup answers as if another diskette were in the drive.
  const std::vector<Case> cases = {
      {"the setup program cut short", cut(10), good2, "F2", 4,
       "An error has been reported while expanding the program files (154)."},
      {"the first archive cut short", cut(40), good2, "F2", 4,
       "An error has been reported while expanding the program files (1)."},
      {"the second archive's chain loops", good1, looped2, "F2 Ctrl-F4 Space", 13, "That is the wrong diskette."},
  };
  config_.DriveRoots[0] = {disk1, disk2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFile(disk1, c.Disk1);
    WriteFile(disk2, c.Disk2);
    // Removes what the case before installed; unlike the images, the hard disk is not rewritten by
    // the loop.
    std::filesystem::remove_all(hd_ + "/TN");
    std::filesystem::remove_all(hd_ + "/TS");
    // Each case is meant to end with setup waiting for a key, which leaves the message on the
    // screen for the check below.
    EXPECT_EQ(fixture::Run(config_, c.Keys, [] { RunSetup(); }), ExitScriptUsedUp);
    EXPECT_NE(ScreenRow(c.Row).find(c.Text), std::string::npos) << ScreenRow(c.Row);
  }
}

// Where the run starts: TNSETUP_CURRENT, else the drive whose folder holds
// the working directory, else A:\ when drive A holds an image, else C.
TEST_F(ImageDrive, StartsWhereTheDrivesAndTnsetupCurrentSay) {
  // SUB exists on the hard disk as well as in the image, so the drive letter in the result tells
  // which one was chosen.
  const std::string sub = folder_.Folder("hd/SUB"), disk = folder_.Folder("disk");
  fixture::WriteFile(folder_ / "not.img", "not an image");
  struct Case {
    const char* What;
    std::vector<std::string> DriveA;
    bool HardDisk;
    std::string WorkingDirectory, Current;
    std::string Outcome;  // the current directory, or the message
  };
  // Only the first entry of drive A's list decides the start: an empty drive with the image second
  // gives C:\. All entries are still checked, as the absent disk2.img in second place stops the
  // start. A directory given in TNSETUP_CURRENT wins over the working directory and comes back in
  // capitals, without a closing backslash: "C:\SUB\" gives C:\SUB.
  const std::vector<Case> cases = {
      {"an image in A, C elsewhere", {image_}, true, elsewhere_, "", "A:\\"},
      {"an image in A, no C", {image_}, false, elsewhere_, "", "A:\\"},
      {"an image in A, C holds the working directory", {image_}, true, sub, "", "C:\\SUB"},
      {"folders in A, C elsewhere", {disk}, true, elsewhere_, "", "C:\\"},
      {"drive A empty at the start", {"", image_}, true, elsewhere_, "", "C:\\"},
      {"a folder and an image, the folder holds it", {disk, image_}, true, disk, "", "A:\\"},
      {"TNSETUP_CURRENT on the image", {image_}, true, sub, "a:\\sub", "A:\\SUB"},
      {"TNSETUP_CURRENT a drive alone", {image_}, true, sub, "A:", "A:\\"},
      {"TNSETUP_CURRENT on a folder", {image_}, true, elsewhere_, "C:\\SUB\\", "C:\\SUB"},
      {"TNSETUP_CURRENT missing",
       {image_},
       true,
       elsewhere_,
       "A:\\NOPE",
       "TNSETUP_CURRENT: no such directory: A:\\NOPE"},
      {"TNSETUP_CURRENT a file",
       {image_},
       true,
       elsewhere_,
       "A:\\README.TXT",
       "TNSETUP_CURRENT: no such directory: A:\\README.TXT"},
      {"TNSETUP_CURRENT no drive", {image_}, true, elsewhere_, "Q:\\", "TNSETUP_CURRENT: no drive Q:"},
      {"TNSETUP_CURRENT an empty drive",
       {"", image_},
       true,
       elsewhere_,
       "A:\\",
       "TNSETUP_CURRENT: drive A: holds no diskette"},
      {"TNSETUP_CURRENT without a drive",
       {image_},
       true,
       elsewhere_,
       "\\SUB",
       "TNSETUP_CURRENT: expected a DOS drive and directory such as A:\\ or C:\\TN"},
      {"not an image",
       {folder_ / "not.img"},
       true,
       elsewhere_,
       "",
       "TNSETUP_DRIVE_A: " + folder_ / "not.img" +
           " is not a FAT12 or FAT16 diskette image: shorter than a boot sector"},
      {"a missing image",
       {image_, folder_ / "disk2.img"},
       true,
       elsewhere_,
       "",
       "TNSETUP_DRIVE_A: no such folder or diskette image: " + folder_ / "disk2.img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A fresh configuration for each case; with HardDisk false, drive C keeps no entry at all.
    PlatformConfig start;
    start.DriveRoots[0] = c.DriveA;
    if (c.HardDisk) start.DriveRoots[2] = {hd_};
    start.HostWorkingDirectory = c.WorkingDirectory;
    start.StartDirectory = c.Current;
    std::string error;
    // Outcome serves both branches. A directory never equals a message, so a start that wrongly
    // succeeds or fails is caught by either comparison.
    if (StartDos(start, error)) {
      EXPECT_EQ(DosCurrentDirectory(), c.Outcome);
    } else {
      EXPECT_EQ(error, c.Outcome);
    }
  }
  // Without a drive variable for C, drive C is the working directory.
  PlatformConfig start;
  // The case with no C above has the same drives and still starts at A:\, so a drive C that is
  // only implied does not win, although its folder is the working directory.
  start.DriveRoots[0] = {image_};
  start.HostWorkingDirectory = elsewhere_;
  std::string error;
  ASSERT_TRUE(StartDos(start, error));
  EXPECT_EQ(Dos.Media[DriveIndex('C')].front()->HostFolder(), elsewhere_);
}

}  // namespace
