// The redo journal: whatever part of its file reached the disk, the next
// start puts exactly the run's bytes in place or none of them; a crash at
// any write of putting them in place is finished by the next start; a
// volume being put in place is marked in use, as fsck.fat sees it. The
// images come from mkfs.fat and are checked by fsck.fat.
#include "console/pc/drives/disk/disk_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/pc/drives/disk/disk_image.h"
#include "console/pc/drives/disk/raw_disk_bytes.h"
#include "console/pc/fat/fat_in_use.h"
#include "console/pc/fat/fat_layout.h"
#include "disk_image_fixture.h"
#include "install_fixture.h"

namespace {

// Bytes whose operations after the first limit fail as the host's would.
class FailingBytes final : public VolumeBytes {
 public:
  FailingBytes(VolumeBytes& bytes, int limit) : bytes_(bytes), left_(limit) {}
  uint64_t Size() const override { return bytes_.Size(); }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override {
    return Go() ? bytes_.Read(offset, bytes, count) : DosReadFault;
  }
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) override {
    return Go() ? bytes_.Write(offset, bytes, count) : DosWriteFault;
  }
  DosStatus Flush() override { return Go() ? bytes_.Flush() : DosWriteFault; }
  int Done() const { return done_; }

 private:
  bool Go() {
    ++done_;
    return left_-- > 0;
  }
  VolumeBytes& bytes_;
  int left_;
  int done_ = 0;
};

class DiskJournalTest : public disks::DiskImageTest {
 protected:
  void SetUp() override {
    disks::DiskImageTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    image_ = Format("c.img", 4096, "-F 16 -s 1");
    Copy(image_, install::Noise(20000, 1), "OLD.BIN");
    before_ = fixture::ReadFile(image_);
    journal_ = folder_ / JournalNameOf("c.img");
  }

  ino_t Inode() {
    struct stat info {};
    ::stat(image_.c_str(), &info);
    return info.st_ino;
  }

  // A sealed journal, beside the image, of writes that put NEW.BIN where
  // mtools would (made by mtools on a copy, the changed bytes taken from
  // it): after's bytes, which the image must end up with.
  void SealJournal(std::string& after) {
    const std::string other = folder_ / "other.img";
    fixture::WriteFile(other, before_);
    Copy(other, install::Noise(70000, 2), "NEW.BIN");
    Tool(other, "mmd", "::SUB");
    after = fixture::ReadFile(other);
    const int disk_file = ::open(image_.c_str(), O_RDWR);
    ASSERT_GE(disk_file, 0);
    RawDiskBytes disk(disk_file, before_.size());
    std::string boot_error;
    FatLayout layout;
    ASSERT_TRUE(ReadFatLayout(disk, layout, boot_error)) << boot_error;
    const int file = ::open(journal_.c_str(), O_CREAT | O_RDWR, 0600);
    std::unique_ptr<DiskJournal> held;
    std::vector<FatInUseBit> marks = FatInUseBits(layout, reinterpret_cast<const uint8_t*>(before_.data()));
    marks_ = static_cast<int>(marks.size());
    ASSERT_EQ(DiskJournal::Start(disk, file, Inode(), nullptr, std::move(marks), held), DosOk);
    // Every changed stretch, and the first one written twice: the last wins.
    for (std::size_t at = 0; at < after.size();) {
      if (after[at] == before_[at]) {
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < after.size() && after[end] != before_[end]) ++end;
      const std::string noise = install::Noise(end - at, static_cast<uint32_t>(at));
      ASSERT_EQ(held->Write(at, noise.data(), noise.size()), DosOk);
      ASSERT_EQ(held->Write(at, after.data() + at, end - at), DosOk);
      at = end;
    }
    ASSERT_EQ(held->Seal(), DosOk);
    ::close(file);
    ::close(disk_file);
  }

  // A start on the image, which finds the journal beside it.
  void Start() {
    std::string error, read_only;
    EXPECT_NE(DiskImage::Open(image_, true, error, read_only), nullptr) << error;
    EXPECT_FALSE(std::filesystem::exists(journal_));
  }

  std::string image_, before_, journal_;
  int marks_ = 0;
};

// A journal cut at any length, or with any byte of it changed, is dropped
// and leaves the image as it was; the whole one is put in place, exactly.
TEST_F(DiskJournalTest, OnlyAWholeJournalIsPutInPlace) {
  std::string after;
  SealJournal(after);
  const std::string whole = fixture::ReadFile(journal_);
  ASSERT_GT(whole.size(), 70000u);
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length < 100; ++length) lengths.push_back(length);
  for (std::size_t length = 100; length < whole.size(); length += 997) lengths.push_back(length);
  for (std::size_t length = whole.size() - 100; length < whole.size(); ++length) lengths.push_back(length);
  for (const std::size_t length : lengths) {
    fixture::WriteFile(journal_, whole.substr(0, length));
    Start();
    ASSERT_EQ(fixture::ReadFile(image_), before_) << "cut at " << length;
  }
  for (std::size_t at = 0; at < whole.size(); at += 1013) {
    std::string changed = whole;
    changed[at] = static_cast<char>(changed[at] ^ 0x10);
    fixture::WriteFile(journal_, changed);
    Start();
    ASSERT_EQ(fixture::ReadFile(image_), before_) << "byte " << at << " changed";
  }
  fixture::WriteFile(journal_, whole);
  Start();
  EXPECT_EQ(fixture::ReadFile(image_), after);
  EXPECT_EQ(Fsck(image_), "");
}

// A journal of another file (an image put in this one's place after a
// crash) is dropped, and that file kept as it is.
TEST_F(DiskJournalTest, AJournalOfAnotherFileIsDropped) {
  std::string after;
  SealJournal(after);
  const std::string sealed = fixture::ReadFile(journal_);
  fixture::WriteFile(folder_ / "new.img", before_);
  std::filesystem::rename(folder_ / "new.img", image_);
  Start();
  EXPECT_EQ(fixture::ReadFile(image_), before_);
}

// Putting the bytes in place stopped at any of its writes and flushes (a
// crash): the volume stands marked in use, as fsck.fat reports it, and the
// next start finishes the work, exactly.
TEST_F(DiskJournalTest, ACrashWhilePuttingInPlaceIsFinishedByTheNextStart) {
  std::string after;
  SealJournal(after);
  const std::string sealed = fixture::ReadFile(journal_);
  int total = 0;
  for (int limit = 0;; ++limit) {
    fixture::WriteFile(image_, before_);
    fixture::WriteFile(journal_, sealed);
    const int disk_file = ::open(image_.c_str(), O_RDWR);
    ASSERT_GE(disk_file, 0);
    RawDiskBytes disk(disk_file, before_.size());
    FailingBytes failing(disk, limit);
    const int file = ::open(journal_.c_str(), O_RDONLY);
    bool committed = false;
    const DosStatus code = DiskJournal::Recover(failing, file, Inode(), committed);
    ::close(file);
    ::close(disk_file);
    EXPECT_TRUE(committed);
    if (code == DosOk) {
      total = failing.Done();
      break;
    }
    const std::string torn = fixture::ReadFile(image_);
    ASSERT_EQ(marks_, 3);  // FAT[1] of both FATs, the boot sector
    if (limit > marks_ && torn != after) {
      // Past the marks and their flush: DOS, Windows and fsck.fat see a
      // volume in use (the boot sector's state byte, FAT[1]'s clean bit).
      EXPECT_EQ(torn[37] & 1, 1) << limit;
      EXPECT_NE(Fsck(image_), "") << limit;
    }
    Start();
    ASSERT_EQ(fixture::ReadFile(image_), after) << "stopped after " << limit;
  }
  EXPECT_GT(total, 10);
  EXPECT_EQ(Fsck(image_), "");
}

}  // namespace
