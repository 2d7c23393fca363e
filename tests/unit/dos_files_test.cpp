// DOS services on host folders: status codes, the pending error, names and
// the confinement of every path to its drive's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>

#include "console/console.h"
#include "console/dos.h"
#include "console/pc/dos/dos_path.h"
#include "headless_fixture.h"

using fixture::Exists;
using fixture::ReadFile;
using fixture::TempFolder;
using fixture::WriteFile;

namespace {

// A machine with drive C on a folder holding FILE.TXT, a read-only RO.TXT
// and a directory SUB, and with an empty diskette drive A.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RO.TXT holds "locked", which a later test reads back. The tests' read counts fit a FILE.TXT
    // of 10 bytes.
    fixture::WriteDosFiles(hd_);
    config_ = fixture::MachineOn(hd_.Path());
    // Index 0 is drive A, 2 is C and 3 is D. A test that needs other drives changes this list
    // before it calls Run.
    config_.DriveRoots[0] = {""};
  }

  // Hands over config_ as it stands at the call, so changes to it must come first. The body has
  // finished when Run returns, which is why bodies may capture the test's locals by reference. The
  // result is the run's exit code.
  int Run(std::function<void()> body) { return fixture::Run(config_, "", std::move(body)); }

  TempFolder hd_;
  PlatformConfig config_;
};

TEST_F(DosTest, OpenStatusCodes) {
  struct Case {
    const char* Path;
    uint16_t Code;
  } cases[] = {
      {"FILE.TXT", DosOk},
      {"file.txt", DosOk},
      {"C:\\FILE.TXT", DosOk},
      {"MISSING.TXT", DosFileNotFound},
      {"NODIR\\FILE.TXT", DosPathNotFound},
      {"FILE.TXT\\X", DosPathNotFound},
      {"Q:FILE.TXT", DosInvalidDrive},
      {"A:FILE.TXT", DosDriveNotReady},
      {"B:FILE.TXT", DosDriveNotReady},
      {"RO.TXT", DosAccessDenied},
      {"SUB", DosAccessDenied},
      {"SUB\\", DosAccessDenied},
      {"FILE.TXT\\", DosPathNotFound},
      {"MISSING.TXT\\", DosPathNotFound},
      {"BAD*NAME", DosPathNotFound},
  };
  for (const Case& c : cases) {
    // 999 is none of the expected codes, so a body that ended before IoResult would show up. Each
    // path gets a run of its own, so that no failure carries over to the next case.
    uint16_t code = 999;
    Run([&] {
      DosFile file;
      DosOpenExisting(file, c.Path);
      code = IoResult();
    });
    EXPECT_EQ(code, c.Code) << c.Path;
  }
}

TEST_F(DosTest, CreateDeleteAndDirectoryCodes) {
  std::vector<std::pair<std::string, uint16_t>> results;
  Run([&] {
    DosFile file;
    // Must follow directly on the call it describes, because IoResult hands out the pending code
    // and clears it.
    auto note = [&](const std::string& what) { results.emplace_back(what, IoResult()); };
    DosCreate(file, "NODIR\\NEW.TXT");
    note("create in missing folder");
    DosCreate(file, "RO.TXT");
    note("create over read-only");
    DosCreate(file, "SUB");
    note("create over folder");
    DosCreate(file, "SUB\\");
    note("create over folder with a separator");
    // Code 3 alone would not show that nothing was made. The open that follows must give 2: SUB is
    // found, but there is no NEW in it.
    DosCreate(file, "SUB\\NEW\\");
    note("create with a separator at the end");
    DosOpenExisting(file, "SUB\\NEW");
    note("open what that did not make");
    DosDelete("MISSING.TXT");
    note("delete missing");
    DosDelete("RO.TXT");
    note("delete read-only");
    DosMakeDirectory("SUB");
    note("make existing folder");
    DosMakeDirectory("NODIR\\DEEP");
    note("make with missing parent");
    DosMakeDirectory("C:\\");
    note("make root");
    DosChangeDirectory("Q:\\");
    note("change to missing drive");
    DosChangeDirectory("NODIR");
    note("change to missing folder");
    // Each create and open on this variable has failed by now, so the close finds nothing open and
    // reports 103.
    DosClose(file);
    note("close a file never opened");
  });
  // Plain numbers pin the codes themselves, where the constants' names would hide a changed value.
  const std::vector<std::pair<std::string, uint16_t>> expected = {
      {"create in missing folder", 3},
      {"create over read-only", 5},
      {"create over folder", 5},
      {"create over folder with a separator", 5},
      {"create with a separator at the end", 3},
      {"open what that did not make", 2},
      {"delete missing", 2},
      {"delete read-only", 5},
      {"make existing folder", 5},
      {"make with missing parent", 3},
      {"make root", 5},
      {"change to missing drive", 15},
      {"change to missing folder", 3},
      {"close a file never opened", 103},
  };
  EXPECT_EQ(results, expected);
  // The refused create and delete must leave the contents alone, and a create that truncated
  // before checking would fail here.
  EXPECT_EQ(ReadFile(hd_ / "RO.TXT"), "locked");
}

TEST_F(DosTest, AnUntestedFailureIsHandedToTheNextExaminedCall) {
  uint16_t code = 0;
  Run([&] {
    DosFile file;
    DosOpenExisting(file, "FILE.TXT");
    // Takes the open's code out of the way, so that the delete's failure is the one left pending.
    IgnoreStatus(IoResult());
    DosDelete("MISSING.TXT");  // not examined
    DosClose(file);
    // The successful close in between must not replace the delete's code with its own.
    code = IoResult();
  });
  EXPECT_EQ(code, DosFileNotFound);
}

TEST_F(DosTest, ShortReadsAndTheEndOfFile) {
  uint16_t short_code = 0, counted_code = 0;
  uint32_t got = 0;
  bool at_end = false;
  Run([&] {
    DosFile file;
    DosOpenExisting(file, "FILE.TXT");
    char buffer[32];
    // With false as the last argument, fewer bytes than asked for is an error; with true it is
    // not, and the caller goes by the returned count. In a 10-byte file this read takes bytes 0 to
    // 3, the next finds 6 of 32 and is short, and the one from offset 8 returns 2, so got ends at
    // 4 + 2 = 6.
    got = DosRead(file, buffer, 4, false);
    DosRead(file, buffer, 32, false);
    short_code = IoResult();
    DosSeek(file, 8);
    got += DosRead(file, buffer, 32, true);
    counted_code = IoResult();
    at_end = DosAtEnd(file);
    DosClose(file);
  });
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(short_code, DosShortRead);
  EXPECT_EQ(counted_code, DosOk);
  EXPECT_TRUE(at_end);
}

TEST_F(DosTest, ALimitedDriveFillsUpWithShortWrites) {
  // Drive C has 10 bytes left. The first write takes 6, so the second can place 4 of its 6 and is
  // short. The 10 bytes written after the delete fit only if the whole file's space came back.
  config_.FreeBytes[2] = 10;
  uint32_t first = 0, second = 0;
  uint16_t first_code = 0, second_code = 0, after_delete = 0;
  Run([&] {
    DosFile file;
    DosCreate(file, "BIG.DAT");
    first = DosWrite(file, "abcdef", 6);
    first_code = IoResult();
    second = DosWrite(file, "ghijkl", 6);
    second_code = IoResult();
    DosClose(file);
    DosDelete("BIG.DAT");  // gives the space back
    DosCreate(file, "BIG.DAT");
    DosWrite(file, "0123456789", 10);
    // Also covers the close, delete and create before it, since a failure there would still be
    // pending.
    after_delete = IoResult();
    DosClose(file);
  });
  EXPECT_EQ(first, 6u);
  EXPECT_EQ(first_code, DosOk);
  EXPECT_EQ(second, 4u);
  EXPECT_EQ(second_code, DosShortWrite);
  EXPECT_EQ(after_delete, DosOk);
  EXPECT_EQ(ReadFile(hd_ / "BIG.DAT"), "0123456789");
}

TEST_F(DosTest, NewNamesAreUpperCase83AndLookupIgnoresCase) {
  // Written straight to the host, so the name stays in lower case on disk and the open has to
  // match it without regard to case.
  WriteFile(hd_ / "lower.txt", "found");
  std::string content;
  Run([&] {
    DosFile file;
    // The name is cut to 8 characters and the extension to 3, then put in upper case:
    // LONGFILE.TEX.
    DosCreate(file, "longfilename.text");
    DosClose(file);
    DosOpenExisting(file, "LOWER.TXT");
    char buffer[5];
    DosRead(file, buffer, 5, false);
    content.assign(buffer, 5);
    DosClose(file);
    IgnoreStatus(IoResult());
  });
  EXPECT_TRUE(Exists(hd_ / "LONGFILE.TEX"));
  EXPECT_EQ(content, "found");
}

TEST_F(DosTest, NoPathLeavesTheDrivesFolder) {
  TempFolder outside;
  WriteFile(outside / "SECRET.TXT", "x");
  std::filesystem::create_directory_symlink(outside.Path(), hd_ / "LINK");
  std::filesystem::create_symlink(outside / "SECRET.TXT", hd_ / "FILELINK.TXT");
  std::vector<uint16_t> codes;
  std::string current;
  Run([&] {
    DosFile file;
    // The two paths with ".." stop at the root, so their files land in the drive's folder. The
    // linked folder counts as a missing path (3), and the linked file is denied (5) instead of
    // being written through.
    for (const char* path : {"..\\..\\..\\NEW1.TXT", "\\..\\NEW2.TXT", "LINK\\NEW3.TXT", "FILELINK.TXT"}) {
      DosCreate(file, path);
      codes.push_back(IoResult());
      // After a failed create this close fails too, so its code is dropped before the next path is
      // tried.
      DosClose(file);
      IgnoreStatus(IoResult());
    }
    DosChangeDirectory("..\\..");
    IgnoreStatus(IoResult());
    current = DosCurrentDirectory();
  });
  EXPECT_EQ(codes, (std::vector<uint16_t>{0, 0, 3, 5}));
  EXPECT_TRUE(Exists(hd_ / "NEW1.TXT"));
  EXPECT_TRUE(Exists(hd_ / "NEW2.TXT"));
  EXPECT_EQ(std::filesystem::directory_iterator(outside.Path())->path().filename(), "SECRET.TXT");
  EXPECT_EQ(ReadFile(outside / "SECRET.TXT"), "x");
  EXPECT_EQ(current, "C:\\");
}

TEST_F(DosTest, DrivesKeepTheirOwnCurrentDirectory) {
  TempFolder other;
  other.Folder("WORK");
  config_.DriveRoots[3] = {other.Path()};
  std::vector<std::string> seen;
  Run([&] {
    // A path with a drive also makes that drive current, and "C:" alone switches back without
    // moving C from SUB. "D:HERE.TXT" has no backslash after the colon, so it starts from D's WORK
    // although C is current.
    DosChangeDirectory("SUB");
    seen.push_back(DosCurrentDirectory());
    DosChangeDirectory("D:\\WORK");
    seen.push_back(DosCurrentDirectory());
    DosChangeDirectory("C:");
    seen.push_back(DosCurrentDirectory());
    DosFile file;
    DosCreate(file, "D:HERE.TXT");  // D's own current directory
    DosClose(file);
    seen.push_back(std::to_string(IoResult()));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\SUB", "D:\\WORK", "C:\\SUB", "0"}));
  EXPECT_TRUE(Exists(other / "WORK/HERE.TXT"));
}

TEST_F(DosTest, TheWorkingDirectoryPicksTheCurrentDriveAndDirectory) {
  // This host folder lies inside the one behind drive C, so the run starts in C:\SUB.
  config_.HostWorkingDirectory = hd_ / "SUB";
  std::string current;
  Run([&] { current = DosCurrentDirectory(); });
  EXPECT_EQ(current, "C:\\SUB");
}

TEST_F(DosTest, StrictCallsEndTheRunWithTheFailure) {
  const int code = Run([] {
    DosDelete("MISSING.TXT");
    // Ends the run because the delete's failure is pending. The exit code is the DOS code, and the
    // message names the operation with the full path, though the call gave a relative one.
    IoCheck();
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(fixture::ScreenRow(1), "Runtime error 002 at delete C:\\MISSING.TXT.");
}

TEST_F(DosTest, CtrlF4SwapsTheDiskettes) {
  TempFolder disk1, disk2;
  WriteFile(disk2 / "TN2.PRG", "2");
  config_.DriveRoots[0] = {disk1.Path(), "", disk2.Path()};
  std::vector<uint16_t> codes;
  // WaitKey does not return for Ctrl-F4, which moves on to the next entry of the list; the Enter
  // after it ends the wait. The three opens thus meet disk1 without the file (2), the entry that
  // is not ready (152) and disk2 (0).
  fixture::Run(config_, "Ctrl-F4 Enter Ctrl-F4 Enter", [&] {
    for (int i = 0; i < 3; ++i) {
      DosFile file;
      DosOpenExisting(file, "A:TN2.PRG");
      codes.push_back(IoResult());
      // The script has keys for two waits, so there is none after the last open.
      if (i < 2) WaitKey();
    }
  });
  EXPECT_EQ(codes, (std::vector<uint16_t>{2, 152, 0}));
}

TEST(DosPathTest, Resolution) {
  DriveDirectories directories;
  // Relative paths on C start in \TN and those on A in \DISK; paths with a leading backslash pass
  // over both.
  directories[2] = {"TN"};
  directories[0] = {"DISK"};
  struct Case {
    const char* Path;
    const char* Resolved;  // nullptr: refused
  } cases[] = {
      {"FONT.OTL", "C:\\TN\\FONT.OTL"},
      {"\\TS\\", "C:\\TS"},
      {"a:tn2.prg", "A:\\DISK\\TN2.PRG"},
      {"A:\\", "A:\\"},
      {"..\\..\\X", "C:\\X"},
      {".\\a\\.\\b", "C:\\TN\\A\\B"},
      {"c:/unix/style", "C:\\UNIX\\STYLE"},
      {"readme.markdown", "C:\\TN\\README.MAR"},
      {"verylongname.txt", "C:\\TN\\VERYLONG.TXT"},
      {"a?b", nullptr},
      {"x\x01y", nullptr},
      {"1:\\X", nullptr},
      {".HIDDEN", nullptr},
  };
  for (const Case& c : cases) {
    DosPath path;
    const bool ok = ResolveDosPath(c.Path, 'C', directories, path);
    EXPECT_EQ(ok, c.Resolved != nullptr) << c.Path;
    // A wrong verdict has already been reported above. The text is compared only when there is a
    // path and an expected string, not a null pointer.
    if (ok && c.Resolved != nullptr) {
      EXPECT_EQ(FormatDosPath(path), c.Resolved) << c.Path;
    }
  }
}

}  // namespace

namespace {

TEST(DosStopTest, AStoppedRunLeavesNoHalfWrittenFile) {
  TempFolder hd;
  WriteFile(hd / "KEEP.TXT", "kept");
  const int code = fixture::Run(fixture::MachineOn(hd.Path()), "", [] {
    // At the signal kept and half are both open. Of these, only half was created by the run, so it
    // alone is removed; finished was closed before and stays.
    DosFile kept, finished, half;
    DosOpenExisting(kept, "KEEP.TXT");  // opened, not created: stays
    DosCreate(finished, "DONE.TXT");
    DosWrite(finished, "done", 4);
    DosClose(finished);
    DosCreate(half, "HALF.TXT");
    DosWrite(half, "half", 4);
    ::raise(SIGTERM);
    DosWrite(half, "more", 4);
  });
  // With SIGTERM as 15 this is 143, the way shells report a process ended by a signal.
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_EQ(ReadFile(hd / "DONE.TXT"), "done");
  EXPECT_EQ(ReadFile(hd / "KEEP.TXT"), "kept");
  EXPECT_FALSE(Exists(hd / "HALF.TXT"));
}

}  // namespace
