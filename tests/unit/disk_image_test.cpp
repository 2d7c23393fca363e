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
    image = folder_ / "disk.img";
    fixture::WriteFile(image, install::Noise(8 << 20, 5));
    before = fixture::ReadFile(image);
  }

  std::shared_ptr<DiskImage> Open(bool writable = true) {
    std::string reason, read_only;
    std::shared_ptr<DiskImage> copy = DiskImage::Open(image, writable, reason, read_only);
    EXPECT_NE(copy, nullptr) << reason;
    EXPECT_EQ(read_only, "");
    return copy;
  }

  // The names in the image's folder besides the image.
  std::vector<std::string> Beside() {
    std::vector<std::string> names = install::Listing(folder_.path());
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
    const std::string inode = std::to_string(StatOf(image).st_ino);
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
    const std::string inode = ":" + std::to_string(StatOf(image).st_ino) + " ";
    for (int i = 0; i < 100 && Output("cat /proc/locks").find(inode) != std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void TearDown() override { EndBackground(); }

  std::string image, before;
  std::vector<pid_t> children_;
};

// Writes that leave every byte as it was, and a run that is dropped, leave
// the very same file: no rename, not even its time changes.
TEST_F(ImageRunTest, ARunThatChangesNoByteLeavesTheImageUntouched) {
  const struct stat old = StatOf(image);
  for (const bool commit : {true, false}) {
    std::shared_ptr<DiskImage> copy = Open();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Disk().Write(1000, "changed", 7), DosOk);
    char read[7];
    ASSERT_EQ(copy->Disk().Read(1000, read, 7), DosOk);
    EXPECT_EQ(std::string(read, 7), "changed");
    if (commit) {
      ASSERT_EQ(copy->Disk().Write(1000, before.data() + 1000, 7), DosOk);  // back as it was
      std::string reason;
      EXPECT_EQ(copy->Commit(reason), DosOk) << reason;
    }
    copy.reset();
    const struct stat now = StatOf(image);
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    EXPECT_EQ(fixture::ReadFile(image), before);
    EXPECT_TRUE(Beside().empty());
  }
}

// A change replaces the image with a new file of the same permissions and
// owner, both when the writes stayed in memory and when they went to a
// working copy; a dropped working copy leaves nothing behind.
TEST_F(ImageRunTest, AChangeReplacesTheImageWithAWholeNewFile) {
  ASSERT_EQ(::chmod(image.c_str(), 0640), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(image.c_str(), 1234, 5678), 0);
  }
  const std::size_t spilled = 5 << 20;
  for (const std::size_t length : {std::size_t{100}, spilled}) {
    SCOPED_TRACE(length);
    const struct stat old = StatOf(image);
    before = fixture::ReadFile(image);
    const std::string bytes = install::Noise(length, static_cast<uint32_t>(length));
    std::string expected = fixture::ReadFile(image);
    expected.replace(5000, length, bytes);
    {
      std::shared_ptr<DiskImage> dropped = Open();
      ASSERT_NE(dropped, nullptr);
      ASSERT_EQ(dropped->Disk().Write(5000, bytes.data(), bytes.size()), DosOk);
    }
    EXPECT_EQ(StatOf(image).st_ino, old.st_ino);
    EXPECT_TRUE(Beside().empty());
    std::shared_ptr<DiskImage> copy = Open();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Disk().Write(5000, bytes.data(), bytes.size()), DosOk);
    EXPECT_EQ(fixture::ReadFile(image).substr(5000, 100), before.substr(5000, 100));  // not written yet
    std::string reason;
    ASSERT_EQ(copy->Commit(reason), DosOk) << reason;
    copy.reset();
    const struct stat now = StatOf(image);
    EXPECT_NE(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(now.st_uid, old.st_uid);
    EXPECT_EQ(now.st_gid, old.st_gid);
    EXPECT_EQ(fixture::ReadFile(image), expected);
    EXPECT_TRUE(Beside().empty());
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
      {qemu_io + " -f raw -c 'sleep 60000' " + image, true},
      {qemu_io + " -r -f raw -c 'sleep 60000' " + image, false},
      {"flock -x " + image + " sleep 60", true},
      {"flock -s " + image + " sleep 60", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Holder);
    Background(c.Holder, c.Holder);
    for (const bool writable : {true, false}) {
      std::string reason, read_only;
      std::shared_ptr<DiskImage> copy = DiskImage::Open(image, writable, reason, read_only);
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
  const std::string said = Output(qemu_io + " -f raw -c 'read 0 512' " + image, &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(said.find("lock"), std::string::npos) << said;
  Output(qemu_io + " -r -f raw -c 'read 0 512' " + image, &status);
  EXPECT_NE(status, 0);
  Output("flock -n -s " + image + " true", &status);
  EXPECT_NE(status, 0);
}

// An image with another hard link is only read: a new file in its place
// would leave the other name on the old bytes.
TEST_F(ImageRunTest, AnImageWithAnotherHardLinkIsOnlyRead) {
  ASSERT_EQ(::link(image.c_str(), (folder_ / "other-name.img").c_str()), 0);
  std::string reason, read_only;
  std::shared_ptr<DiskImage> copy = DiskImage::Open(image, true, reason, read_only);
  ASSERT_NE(copy, nullptr) << reason;
  EXPECT_FALSE(copy->Writable());
  EXPECT_EQ(read_only, "it has other hard links, which a new image in its place would not keep");
  EXPECT_EQ(copy->Disk().Write(0, "x", 1), DosWriteProtected);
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
  config.HostWorkingDirectory = folder_.path();
  DosMachine machine;
  std::string error;
  EXPECT_FALSE(LayDrives(config, machine, error));
  EXPECT_EQ(error, "TNSETUP_DRIVE_D: " + (folder_ / "link.img") +
                       " is drive C: already; two drives cannot share one volume of an image");
}

}  // namespace
