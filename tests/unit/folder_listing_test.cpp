// The folder drive's listings: a lookup finds what a reading of the whole
// folder finds (FolderEntryOfDosName, the plain implementation), each
// folder is read once however many lookups it serves, the program's own
// changes are seen at once, and another program's as soon as the folder's
// times show them, on a file system of whole seconds too.
#include "console/pc/drives/folder/folder_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/dos.h"
#include "console/leaf/dos_name.h"
#include "console/probes.h"
#include "headless_fixture.h"
#include "support/dos_name_oracle.h"

using fixture::ReadFile;
using fixture::TempFolder;
using fixture::WriteFile;

namespace {

// Another program's change is seen once the folder's times differ from
// when it was read; the host keeps them to a clock tick, so the tests set
// a time of their own after each change.
void ChangedElsewhere(const std::string& folder) {
  static long seconds = 1000000000;
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ++seconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// Every DOS name that one of names stands for, and some that none does.
std::vector<std::string> DosNamesOf(const std::vector<std::string>& names) {
  std::vector<std::string> dos_names = {"MISSING.TXT", "README", "TXT", "A"};
  for (const std::string& name : names) {
    std::string dos_name;
    if (MakeDosName(name, dos_name)) dos_names.push_back(dos_name);
  }
  return dos_names;
}

TEST(FolderListingTest, ALookupFindsWhatAReadingOfTheWholeFolderFinds) {
  TempFolder folder;
  // Exact spellings beside case variants, case variants alone, names that
  // are no 8.3 name in any case (too long, two dots, a space, a trailing
  // dot, a leading dot) and names whose 8.3 cut is another name.
  const std::vector<std::string> files = {"README.TXT",    "readme.txt", "Readme.Txt",   "notes.txt",     "NOTES.txt",
                                          "Notes.TXT",     "tn.exe",     "LongName.txt", "longname.text", "a.b.c",
                                          "x y.txt",       "abc.",       ".hidden",      "TXT",           "a",
                                          "\xE9t\xE9.txt", "A+B.TXT",    "12345678.123", "123456789.12"};
  for (const std::string& name : files) WriteFile(folder / name, name);
  folder.Folder("Sub");
  folder.Folder("SUB.DIR");
  std::filesystem::create_symlink("tn.exe", folder / "Link.Exe");
  std::vector<std::string> names = files;
  names.insert(names.end(), {"Sub", "SUB.DIR", "Link.Exe"});

  FolderListings listings;
  for (const std::string& dos_name : DosNamesOf(names)) {
    SCOPED_TRACE(dos_name);
    FolderListings::Entry entry;
    const FolderListings::Lookup lookup = listings.Find(folder.Path(), dos_name, entry);
    const std::string expected = FolderEntryOfDosName(folder.Path(), dos_name);
    EXPECT_EQ(lookup == FolderListings::Lookup::Found ? entry.Name : "", expected);
  }
  FolderListings::Entry entry;
  EXPECT_EQ(listings.Find(folder / "README.TXT", "X", entry), FolderListings::Lookup::NotAFolder);
  EXPECT_EQ(listings.Find(folder / "GONE", "X", entry), FolderListings::Lookup::NotAFolder);
}

// Through the DOS services: the drive's folder holds many unrelated files,
// and the work in C:\TN creates, probes, opens and deletes hundreds.
TEST(FolderListingTest, EachFolderIsReadOnceAndTheProgramsOwnChangesAreSeenAtOnce) {
  TempFolder hd;
  for (int i = 0; i < 2000; ++i) WriteFile(hd / ("other" + std::to_string(i) + ".dat"), "");
  hd.Folder("TN");
  WriteFile(hd / "TN/README.TXT", "exact");
  WriteFile(hd / "TN/readme.txt", "variant");
  std::vector<std::string> seen;
  uint64_t readings = 0;
  fixture::Run(fixture::MachineOn(hd.Path()), "", [&] {
    const uint64_t before = FolderReadings();
    auto note = [&](const std::string& what, bool value) { seen.push_back(what + (value ? " yes" : " no")); };
    for (int i = 0; i < 300; ++i) {
      const std::string name = "C:\\TN\\F" + std::to_string(i) + ".TXT";
      if (FileExists(name)) note("before " + name, true);
      DosFile file;
      DosCreate(file, name);
      DosWrite(file, "x", 1);
      DosClose(file);
      if (!FileExists(name)) note("created " + name, false);
      if (i % 3 == 0) {
        DosDelete(name);
        if (FileExists(name)) note("deleted " + name, true);
      }
    }
    DosMakeDirectory("C:\\TN\\NEW");
    DosFile file;
    DosCreate(file, "C:\\TN\\NEW\\INSIDE.TXT");
    DosClose(file);
    note("file in a new folder", FileExists("C:\\TN\\NEW\\INSIDE.TXT"));
    // The exact spelling wins; once it is deleted the case variant is found.
    DosOpenExisting(file, "C:\\TN\\README.TXT");
    char bytes[8];
    seen.push_back(std::string(bytes, DosRead(file, bytes, sizeof bytes, true)));
    DosClose(file);
    DosDelete("C:\\TN\\README.TXT");
    DosOpenExisting(file, "C:\\TN\\README.TXT");
    seen.push_back(std::string(bytes, DosRead(file, bytes, sizeof bytes, true)));
    DosClose(file);
    IgnoreStatus(IoResult());
    readings = FolderReadings() - before;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"file in a new folder yes", "exact", "variant"}));
  // The root, TN and NEW; TN once more after the exact spelling went.
  EXPECT_EQ(readings, 4u);
  EXPECT_EQ(ReadFile(hd / "TN/F1.TXT"), "x");
  EXPECT_FALSE(fixture::Exists(hd / "TN/F0.TXT"));
}

TEST(FolderListingTest, AnotherProgramsChangesAreSeenOnceTheFoldersTimesShowThem) {
  TempFolder hd;
  hd.Folder("TN");
  WriteFile(hd / "TN/OLD.TXT", "old");
  std::vector<std::string> seen;
  fixture::Run(fixture::MachineOn(hd.Path()), "", [&] {
    auto probe = [&](const char* what) {
      std::string line = what;
      for (const char* name : {"OLD.TXT", "NEW.TXT", "SUB\\DEEP.TXT"}) {
        line += std::string(" ") + (FileExists(std::string("C:\\TN\\") + name) ? name : "-");
      }
      seen.push_back(line);
    };
    probe("at start:");
    WriteFile(hd / "TN/new.txt", "new");
    ChangedElsewhere(hd / "TN");
    probe("one added:");
    std::filesystem::remove(hd / "TN/OLD.TXT");
    ChangedElsewhere(hd / "TN");
    probe("one removed:");
    std::filesystem::create_directory(hd / "TN/sub");
    WriteFile(hd / "TN/sub/Deep.txt", "deep");
    ChangedElsewhere(hd / "TN");
    probe("a folder added:");
    // The whole folder made again: another folder at the same path.
    std::filesystem::remove_all(hd / "TN");
    std::filesystem::create_directory(hd / "TN");
    WriteFile(hd / "TN/OLD.TXT", "again");
    probe("made again:");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "at start: OLD.TXT - -",
                      "one added: OLD.TXT NEW.TXT -",
                      "one removed: - NEW.TXT -",
                      "a folder added: - NEW.TXT SUB\\DEEP.TXT",
                      "made again: OLD.TXT - -",
                  }));
}

// A file system of whole seconds (ext4 with 128-byte inodes), in a loop
// file mounted in a mount namespace of the test's own: a file another
// program puts into a folder within the same second as the change before,
// after the folder was read, leaves the folder's times as they were, and
// is found all the same at the next lookup; a folder whose time is older
// than the second is read once for all its lookups.
TEST(FolderListingTest, OnTimesOfWholeSecondsAChangeInTheSameSecondIsSeen) {
  TempFolder work;
  const std::string mounted = work.Folder("mnt"), image = work / "ext.img";
  const std::string quiet = " >/dev/null 2>&1";
  if (std::system(("truncate -s 8M " + image + " && PATH=$PATH:/usr/sbin:/sbin mkfs.ext4 -q -F -I 128 " + image + quiet)
                      .c_str()) != 0) {
    GTEST_SKIP() << "mkfs.ext4 (e2fsprogs) cannot make a file system here";
  }
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      std::system(("mount -o loop " + image + " " + mounted + quiet).c_str()) != 0) {
    GTEST_SKIP() << "this machine refuses to mount a loop file (needs root and loop devices)";
  }
  const auto modified = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mtim;
  };
  const std::string folder = mounted + "/DISK2";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  bool same_second = false;
  for (int attempt = 0; attempt < 10 && !same_second; ++attempt) {
    FolderListings listings;
    FolderListings::Entry entry;
    WriteFile(folder + "/ZERODUD.EXE", "changed just now");
    const struct timespec before = modified(folder);
    ASSERT_EQ(before.tv_nsec, 0) << "the loop file system keeps times finer than seconds";
    ASSERT_EQ(listings.Find(folder, "TN2.PRG", entry), FolderListings::Lookup::Missing);
    WriteFile(folder + "/tn2.prg", "renamed in");
    same_second = modified(folder).tv_sec == before.tv_sec;
    if (same_second) {
      EXPECT_EQ(listings.Find(folder, "TN2.PRG", entry), FolderListings::Lookup::Found);
      EXPECT_EQ(entry.Name, "tn2.prg");
    }
    std::filesystem::remove(folder + "/tn2.prg");
  }
  EXPECT_TRUE(same_second) << "no two changes fell within one second";
  const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), long_ago, 0), 0);
  FolderListings listings;
  FolderListings::Entry entry;
  const uint64_t readings = FolderReadings();
  for (int lookup = 0; lookup < 3; ++lookup) {
    EXPECT_EQ(listings.Find(folder, "ZERODUD.EXE", entry), FolderListings::Lookup::Found);
  }
  EXPECT_EQ(FolderReadings(), readings + 1);
  EXPECT_EQ(std::system(("umount " + mounted + quiet).c_str()), 0);
}

}  // namespace
