// A disk image as a run holds it: the run's writes reach it only when it
// commits, and only when a byte changed; a run that is dropped, or killed,
// leaves it as it was; the file locked is the file the path names. Locks
// are checked against the real ones of QEMU (qemu-io) and flock(1).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console/leaf/dos_status.h"
#include "console/pc/dos/dos_machine.h"
#include "console/pc/drives/disk/disk_image.h"
#include "disk_image_fixture.h"
#include "install_fixture.h"

namespace {

struct stat StatOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

class ImageRunTest : public disks::DiskImageTest {
 protected:
  void SetUp() override {
    disks::DiskImageTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    image_ = folder_ / "disk.img";
    fixture::WriteFile(image_, install::Noise(8 << 20, 5));
    before_ = fixture::ReadFile(image_);
  }

  std::shared_ptr<DiskImage> Open(bool writable = true) {
    std::string reason, read_only;
    std::shared_ptr<DiskImage> copy = DiskImage::Open(image_, writable, reason, read_only);
    EXPECT_NE(copy, nullptr) << reason;
    EXPECT_EQ(read_only, "");
    return copy;
  }

  // The names in the image's folder besides the image.
  std::vector<std::string> Beside() {
    std::vector<std::string> names = install::Listing(folder_.Path());
    std::erase(names, "disk.img");
    return names;
  }

  // Starts command in the background; it is ended at the test's end.
  void Background(const std::string& command, const std::string& holding) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    children_.push_back(pid);
    // Until the lock shows in /proc/locks.
    const std::string inode = std::to_string(StatOf(image_).st_ino);
    for (int i = 0; i < 100 && Output("cat /proc/locks").find(":" + inode + " ") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(Output("cat /proc/locks").find(":" + inode + " "), std::string::npos) << holding << " took no lock";
  }
  void EndBackground() {
    for (const pid_t pid : children_) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    children_.clear();
    // The rest of the group may take a moment to go, and its locks with it.
    const std::string inode = ":" + std::to_string(StatOf(image_).st_ino) + " ";
    for (int i = 0; i < 100 && Output("cat /proc/locks").find(inode) != std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void TearDown() override { EndBackground(); }

  std::string image_, before_;
  std::vector<pid_t> children_;
};

// Writes that leave every byte as it was, and a run that is dropped, leave
// the very same file: no rename, not even its time changes.
TEST_F(ImageRunTest, ARunThatChangesNoByteLeavesTheImageUntouched) {
  const struct stat old = StatOf(image_);
  for (const bool commit : {true, false}) {
    std::shared_ptr<DiskImage> copy = Open();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Disk().Write(1000, "changed", 7), DosOk);
    char read[7];
    ASSERT_EQ(copy->Disk().Read(1000, read, 7), DosOk);
    EXPECT_EQ(std::string(read, 7), "changed");
    if (commit) {
      ASSERT_EQ(copy->Disk().Write(1000, before_.data() + 1000, 7), DosOk);  // back as it was
      std::string reason;
      EXPECT_EQ(copy->Commit(reason), DosOk) << reason;
    }
    copy.reset();
    const struct stat now = StatOf(image_);
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    EXPECT_EQ(fixture::ReadFile(image_), before_);
    EXPECT_TRUE(Beside().empty());
  }
}

// A change is put in place: through the journal into the image itself
// (the same file, its mode, owner, group and other names kept), or, where
// the image holds less data than the journal (a sparse one), into a copy
// that takes its place with its mode, owner and group (but not its other
// names, so an image with others is always written in place). Nothing is left
// beside it, and a dropped run leaves it as it was.
TEST_F(ImageRunTest, AChangeIsPutInPlaceWhole) {
  ASSERT_EQ(::chmod(image_.c_str(), 0640), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(image_.c_str(), 1234, 5678), 0);
  }
  ASSERT_EQ(::link(image_.c_str(), (folder_ / "other-name").c_str()), 0);
  const std::string bytes = install::Noise(3 << 20, 7);
  for (const bool sparse : {false, true}) {
    SCOPED_TRACE(sparse);
    if (sparse) {
      ASSERT_EQ(::unlink((folder_ / "other-name").c_str()), 0);
      fixture::WriteFile(image_, install::Noise(1 << 20, 3));
      Run("truncate -s 16M " + image_);  // 15 MiB of hole
    }
    const struct stat old = StatOf(image_);
    before_ = fixture::ReadFile(image_);
    std::string expected = before_;
    expected.replace(5000, 100, bytes.substr(0, 100));
    expected.replace(1 << 20, bytes.size(), bytes);
    for (const bool commit : {false, true}) {
      std::shared_ptr<DiskImage> held = Open();
      ASSERT_NE(held, nullptr);
      ASSERT_EQ(held->Disk().Write(5000, bytes.data(), 100), DosOk);
      ASSERT_EQ(held->Disk().Write(1 << 20, bytes.data(), bytes.size()), DosOk);
      std::string read(100, '\0');
      ASSERT_EQ(held->Disk().Read(5000, read.data(), read.size()), DosOk);
      EXPECT_EQ(read, bytes.substr(0, 100));
      EXPECT_EQ(fixture::ReadFile(image_), before_);  // not yet
      std::string reason;
      if (commit) {
        ASSERT_EQ(held->Commit(reason), DosOk) << reason;
        EXPECT_EQ(held->LastRoute(), sparse ? DiskImage::Route::Copy : DiskImage::Route::Journal);
      }
      held.reset();
      EXPECT_EQ(fixture::ReadFile(image_), commit ? expected : before_);
      const struct stat now = StatOf(image_);
      EXPECT_EQ(now.st_ino == old.st_ino, !commit || !sparse);
      EXPECT_EQ(now.st_mode & 07777, 0640u);
      EXPECT_EQ(now.st_uid, old.st_uid);
      EXPECT_EQ(now.st_gid, old.st_gid);
      EXPECT_EQ(Beside(), sparse ? std::vector<std::string>{} : std::vector<std::string>{"other-name"});
    }
    if (!sparse) {
      EXPECT_EQ(fixture::ReadFile(folder_ / "other-name"), expected);
    }
  }
}

// A killed run's named working copy is cleared by the next run on that
// image; names that are not of that pattern stay.
TEST_F(ImageRunTest, TheNextRunClearsAKilledRunsWorkingCopy) {
  const std::vector<std::string> kept = {".disk.img.tnsetup-abc", ".other.img.tnsetup-abcdef",
                                         "disk.img.tnsetup-abcdef"};
  fixture::WriteFile(folder_ / ".disk.img.tnsetup-x1y2z3", "left over");
  for (const std::string& name : kept) fixture::WriteFile(folder_ / name, "kept");
  std::shared_ptr<DiskImage> copy = Open();
  ASSERT_NE(copy, nullptr);
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Beside(), expected);
}

// Another program's locks refuse the image: QEMU's (qemu-io), which writes
// it, refuses a reader and a writer, QEMU reading it refuses only a writer,
// and flock(1) refuses both. While a run writes the image, QEMU and flock(1)
// cannot have it.
TEST_F(ImageRunTest, AnImageAnotherProgramHoldsIsRefused) {
  const std::string qemu_io = images::ToolPath("qemu-io");
  struct Case {
    std::string Holder;
    bool ReaderRefused;
  };
  const std::vector<Case> cases = {
      {qemu_io + " -f raw -c 'sleep 60000' " + image_, true},
      {qemu_io + " -r -f raw -c 'sleep 60000' " + image_, false},
      {"flock -x " + image_ + " sleep 60", true},
      {"flock -s " + image_ + " sleep 60", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Holder);
    Background(c.Holder, c.Holder);
    for (const bool writable : {true, false}) {
      std::string reason, read_only;
      std::shared_ptr<DiskImage> copy = DiskImage::Open(image_, writable, reason, read_only);
      const bool refused = writable || c.ReaderRefused;
      EXPECT_EQ(copy == nullptr, refused) << writable;
      if (refused) {
        EXPECT_EQ(reason, "is in use by another program, which holds a lock on it");
      }
    }
    EndBackground();
  }
  std::shared_ptr<DiskImage> copy = Open();
  ASSERT_NE(copy, nullptr);
  int status = 0;
  const std::string said = Output(qemu_io + " -f raw -c 'read 0 512' " + image_, &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(said.find("lock"), std::string::npos) << said;
  Output(qemu_io + " -r -f raw -c 'read 0 512' " + image_, &status);
  EXPECT_NE(status, 0);
  Output("flock -n -s " + image_ + " true", &status);
  EXPECT_NE(status, 0);
}

// An image that another program replaced or cut short while a run held
// it is not written: the commit fails with 34 and says so, and the other
// program's file (or the cut image) stays as it is, whichever way the
// run's writes would have gone in place.
TEST_F(ImageRunTest, AnImageReplacedOrCutWhileHeldIsNotWritten) {
  const std::string other = install::Noise(8 << 20, 11);
  for (const bool replaced : {true, false}) {
    for (const bool sparse : {false, true}) {
      SCOPED_TRACE(std::string(replaced ? "replaced" : "cut") + (sparse ? ", copy" : ", journal"));
      fixture::WriteFile(image_, sparse ? std::string(4096, 'x') : before_);
      if (sparse) Run("truncate -s 8M " + image_);
      const std::string start = fixture::ReadFile(image_);
      std::shared_ptr<DiskImage> held = Open();
      ASSERT_NE(held, nullptr);
      ASSERT_EQ(held->Disk().Write(100, other.data(), 100000), DosOk);
      if (replaced) {
        fixture::WriteFile(folder_ / "other.img", other);
        std::filesystem::rename(folder_ / "other.img", image_);
      } else {
        std::filesystem::resize_file(image_, 1 << 20);
      }
      std::string reason;
      EXPECT_EQ(held->Commit(reason), DosStatus{34});
      EXPECT_EQ(reason, "keeps what it held before the run, without its changes: " +
                            std::string(replaced ? "it was replaced by another file while the run used it"
                                                 : "another program changed its size while the run used it"));
      EXPECT_EQ(fixture::ReadFile(image_), replaced ? other : start.substr(0, 1 << 20));
      held.reset();
      EXPECT_TRUE(Beside().empty());
    }
  }
}

}  // namespace

namespace {

// One image named for two drives is one disk: the same volume twice is
// refused with a message that says so, under whatever name.
TEST_F(ImageRunTest, TwoDrivesOnOneVolumeAreRefused) {
  const std::string fat = Format("fat.img", 2048);
  std::filesystem::create_symlink(fat, folder_ / "link.img");
  PlatformConfig config;
  config.DriveRoots[2] = {fat};
  config.DriveRoots[3] = {folder_ / "link.img"};
  config.HostWorkingDirectory = folder_.Path();
  DosMachine machine;
  std::string error;
  EXPECT_FALSE(LayDrives(config, machine, error));
  EXPECT_EQ(error, "TNSETUP_DRIVE_D: " + (folder_ / "link.img") +
                       " is drive C: already; two drives cannot share one volume of an image");
}

}  // namespace
