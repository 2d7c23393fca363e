#include "console/pc/drives/disk/disk_image.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "console/pc/drives/disk/raw_disk_bytes.h"

namespace {

constexpr const char* LeftoverTag = ".tnsetup-";
constexpr DosStatus DosImageChanged{34};  // DOS's "invalid disk change"

std::string Errno() { return std::strerror(errno); }

std::string HostWriteFailed() { return "the host could not take the run's writes: " + Errno(); }

// Takes the run's locks on fd: exclusive or shared, of both kinds. False
// when another process holds a conflicting one.
bool Lock(int fd, bool exclusive) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however it grows
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return false;
  return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

// QEMU marks an image it writes with a shared lock on byte 101 (its base
// of 100 plus the bit of the write permission): a reader is refused it too,
// since what it would read may change under it.
bool WrittenByQemu(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 101;
  probe.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

std::string RandomSuffix() {
  static std::mt19937_64 random{std::random_device{}()};
  const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += letters[random() % 36];
  return suffix;
}

// The caller may give a new file this group: its own, or one it is in.
bool MayGiveGroup(gid_t group) {
  if (::geteuid() == 0 || ::getegid() == group) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Copies count bytes at offset from in to out, in the kernel where it can.
bool CopyRange(int in, int out, uint64_t offset, uint64_t count) {
  while (count > 0) {
    loff_t from = static_cast<loff_t>(offset), to = static_cast<loff_t>(offset);
    const ssize_t moved = ::copy_file_range(in, &from, out, &to, static_cast<std::size_t>(count), 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0 && (errno == EXDEV || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) break;
    if (moved <= 0) return false;
    offset += static_cast<uint64_t>(moved);
    count -= static_cast<uint64_t>(moved);
  }
  // A file system or kernel that cannot: by hand.
  std::vector<uint8_t> buffer(1 << 20);
  while (count > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(count, buffer.size()));
    const ssize_t got = ::pread(in, buffer.data(), piece, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || ::pwrite(out, buffer.data(), static_cast<std::size_t>(got), static_cast<off_t>(offset)) != got) {
      return false;
    }
    offset += static_cast<uint64_t>(got);
    count -= static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

bool IsLeftoverOf(const std::string& image_name, const std::string& name) {
  const std::string prefix = "." + image_name + LeftoverTag;
  return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

std::string JournalNameOf(const std::string& image_name) { return "." + image_name + LeftoverTag + "journal"; }

// The disk as the run sees it: the image until the first write, then the
// journal or the clone that holds the run's writes.
class DiskImage::RunBytes final : public VolumeBytes {
 public:
  explicit RunBytes(DiskImage& image) : image_(image) {}
  uint64_t Size() const override { return image_.disk_->Size(); }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override {
    if (image_.failed_ != DosOk) return image_.failed_;
    const DosStatus code = Now().Read(offset, bytes, count);
    return code == DosOk || code == DosDataError ? code : image_.Fail(code, "a read of it failed: " + Errno());
  }
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) override {
    if (!image_.writable_) return DosWriteProtected;
    image_.written_since_ = true;
    if (image_.failed_ != DosOk) return image_.failed_;
    if (offset > Size() || count > Size() - offset) return DosDataError;
    if (const DosStatus code = image_.Begin(); code != DosOk) return image_.Fail(code, HostWriteFailed());
    const DosStatus code = Now().Write(offset, bytes, count);
    if (code != DosOk) return image_.Fail(code, HostWriteFailed());
    if (image_.clone_disk_) image_.written_.emplace_back(offset, offset + count);
    return DosOk;
  }
  DosStatus Flush() override { return DosOk; }  // the commit makes the run's writes durable, all at once

 private:
  VolumeBytes& Now() {
    if (image_.journal_) return *image_.journal_;
    if (image_.clone_disk_) return *image_.clone_disk_;
    return *image_.disk_;
  }
  DiskImage& image_;
};

DiskImage::DiskImage() : run_(std::make_unique<RunBytes>(*this)) {}

DiskImage::~DiskImage() {
  Discard();
  Close(image_);
  Close(folder_fd_);
}

VolumeBytes& DiskImage::Disk() { return *run_; }

std::shared_ptr<DiskImage> DiskImage::Open(const std::string& path, bool writable, std::string& error,
                                           std::string& read_only_reason) {
  read_only_reason.clear();
  std::shared_ptr<DiskImage> image(new DiskImage);
  if (!image->OpenLocked(path, writable, error, read_only_reason)) return nullptr;
  if (!OpenDiskFormat(image->image_, path, image->writable_, image->disk_, image->format_, error)) return nullptr;
  if (!image->Recover(error)) return nullptr;
  return image;
}

bool DiskImage::OpenLocked(const std::string& path, bool writable, std::string& error, std::string& read_only_reason) {
  // Another program may put a new file at the path between the open and
  // the lock: the file locked must be the one the path names.
  for (int attempt = 0;; ++attempt) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
      error = "cannot be opened: " + Errno();
      return false;
    }
    path_ = real;
    ::free(real);
    const std::size_t slash = path_.rfind('/');
    folder_ = slash == 0 ? "/" : path_.substr(0, slash);
    name_ = path_.substr(slash + 1);
    Close(image_);
    Close(folder_fd_);
    image_ = ::open(path_.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (image_ < 0) {
      error = "cannot be opened: " + Errno();
      return false;
    }
    struct stat info {};
    if (::fstat(image_, &info) != 0 || !S_ISREG(info.st_mode)) {
      error = "is not a regular file";
      return false;
    }
    folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string reason;
    if (writable) {
      unsigned flags = 0;
      if (folder_fd_ < 0 || ::faccessat(folder_fd_, ".", W_OK, AT_EACCESS) != 0) {
        reason = "its folder " + folder_ + " takes no new file for the run's journal";
      } else if (::ioctl(folder_fd_, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL))) {
        reason = "its folder " + folder_ + " is append-only, so the run's journal could not be removed from it";
      }
    }
    const bool write = writable && reason.empty();
    if (!Lock(image_, write) || (!write && WrittenByQemu(image_))) {
      error = "is in use by another program, which holds a lock on it";
      return false;
    }
    struct stat named {};
    if (folder_fd_ >= 0 && ::fstatat(folder_fd_, name_.c_str(), &named, 0) == 0 && named.st_dev == info.st_dev &&
        named.st_ino == info.st_ino) {
      read_only_reason = reason;
      writable_ = write;
      device_ = info.st_dev;
      inode_ = info.st_ino;
      size_ = static_cast<uint64_t>(info.st_size);
      mode_ = info.st_mode & 07777;
      uid_ = info.st_uid;
      gid_ = info.st_gid;
      // A new file in the image's place must keep its owner, group and
      // other names; where it cannot, the image is written in place.
      replaceable_ = info.st_nlink == 1 && (::geteuid() == 0 || info.st_uid == ::geteuid()) && MayGiveGroup(gid_);
      break;
    }
    if (attempt == 100) {
      error = "keeps being replaced by another program";
      return false;
    }
  }
  if (!writable_) return true;
  // What a killed run left: it held this lock, so it is over.
  if (DIR* folder = ::fdopendir(::dup(folder_fd_)); folder != nullptr) {
    while (const dirent* entry = ::readdir(folder)) {
      if (IsLeftoverOf(name_, entry->d_name)) ::unlinkat(folder_fd_, entry->d_name, 0);
    }
    ::closedir(folder);
  }
  return true;
}

bool DiskImage::Recover(std::string& error) {
  const std::string name = JournalNameOf(name_);
  const int file = folder_fd_ < 0 ? -1 : ::openat(folder_fd_, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return true;
  int held = file;
  if (!writable_) {
    Close(held);
    error = "has beside it the journal " + name +
            " of a run that ended before putting it in place, and it cannot be written here to finish that";
    return false;
  }
  bool committed = false;
  const DosStatus code = DiskJournal::Recover(*disk_, file, inode_, committed);
  Close(held);
  if (code != DosOk) {
    error = "has beside it the journal " + name +
            " of a run that ended before putting it in place, which cannot be put in place now: " + Errno();
    return false;
  }
  // Put in place, or never committed (the image untouched): either way done.
  if (::unlinkat(folder_fd_, name.c_str(), 0) != 0 || ::fsync(folder_fd_) != 0) {
    error = "cannot remove the journal " + name + " beside it: " + Errno();
    return false;
  }
  NoteOwnSize();
  return true;
}

// The file's size after the run's own writes through its format: a dynamic
// VHD, a qcow2 and their kin grow as blocks are written.
void DiskImage::NoteOwnSize() {
  struct stat held {};
  if (::fstat(image_, &held) == 0) size_ = static_cast<uint64_t>(held.st_size);
}

bool DiskImage::StillTheImage(std::string& error) const {
  struct stat named {
  }, held{};
  if (::fstatat(folder_fd_, name_.c_str(), &named, 0) != 0 || named.st_dev != device_ || named.st_ino != inode_) {
    error = "it was replaced by another file while the run used it";
    return false;
  }
  if (::fstat(image_, &held) != 0 || static_cast<uint64_t>(held.st_size) != size_) {
    error = "another program changed its size while the run used it";
    return false;
  }
  return true;
}

DosStatus DiskImage::Fail(DosStatus code, std::string error) {
  if (failed_ == DosOk) {
    failed_ = code;
    failure_ = std::move(error);
  }
  return code;
}

// Where the run's writes go: a clone where the file system clones and a new
// file may take the image's place; else the journal, which writes the
// image in place (its owner, group, links and holes kept).
DosStatus DiskImage::Begin() {
  if (journal_ || clone_disk_) return DosOk;
  if (replaceable_ && format_.WholeFileCopies && StartClone() == DosOk) return DosOk;
  return StartJournal();
}

DosStatus DiskImage::StartJournal() {
  // Unnamed until its commit record is on the disk: a killed run leaves
  // nothing. Named from the start where the file system has no unnamed files.
  journal_file_ = ::openat(folder_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  journal_named_ = journal_file_ < 0;
  if (journal_named_) {
    journal_file_ = ::openat(folder_fd_, JournalNameOf(name_).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  }
  if (journal_file_ < 0) return WriteFailure(errno);
  const DosStatus code = DiskJournal::Start(
      *disk_, journal_file_, inode_, [this](uint64_t offset, std::size_t count) { return PhaseOf(offset, count); },
      marks_, journal_);
  if (code != DosOk) DropJournal();
  return code;
}

void DiskImage::DropJournal() {
  journal_.reset();
  if (journal_file_ >= 0 && journal_named_) ::unlinkat(folder_fd_, JournalNameOf(name_).c_str(), 0);
  Close(journal_file_);
  journal_named_ = false;
}

// A copy of the image costs less than the journal where the image holds
// no more data than the journal would write twice (once in the journal,
// once in place): the run's bytes then go into the copy, which takes the
// image's place whole.
bool DiskImage::CopyCostsLess() const {
  struct stat info {};
  if (!replaceable_ || !format_.WholeFileCopies || ::fstat(image_, &info) != 0) return false;
  return static_cast<uint64_t>(info.st_blocks) * 512 <= 2 * journal_->Length();
}

DosStatus DiskImage::CopyImage(int& copy) {
  // Unnamed until it takes the image's place: nothing is left if the run
  // is killed.
  copy = ::openat(folder_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (copy < 0) return DosWriteFault;
  if (!Lock(copy, true)) {
    Close(copy);
    return DosWriteFault;
  }
  // Copied, data extents only: the holes of a sparse image stay holes.
  bool copied = ::ftruncate(copy, static_cast<off_t>(size_)) == 0;
  for (uint64_t at = 0; copied && at < size_;) {
    const off_t data = ::lseek(image_, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;                         // only a hole is left
      copied = CopyRange(image_, copy, at, size_ - at);  // a file system that cannot tell
      break;
    }
    off_t hole = ::lseek(image_, data, SEEK_HOLE);
    if (hole < 0) hole = static_cast<off_t>(size_);
    copied = CopyRange(image_, copy, static_cast<uint64_t>(data), static_cast<uint64_t>(hole - data));
    at = static_cast<uint64_t>(hole);
  }
  if (!copied) {
    const int cause = errno;
    Close(copy);
    return WriteFailure(cause);
  }
  return DosOk;
}

DosStatus DiskImage::StartClone() {
  clone_ = ::openat(folder_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (clone_ < 0) return DosWriteFault;
  if (!Lock(clone_, true) || ::ioctl(clone_, FICLONE, image_) != 0) {
    Close(clone_);
    return DosWriteFault;
  }
  std::string error;
  DiskFormatInfo info;
  if (!OpenDiskFormat(clone_, path_, true, clone_disk_, info, error)) {
    Close(clone_);
    return DosWriteFault;
  }
  return DosOk;
}

bool DiskImage::Changed() {
  std::vector<uint8_t> before, after;
  for (const auto& [begin, end] : written_) {
    for (uint64_t at = begin; at < end;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(end - at, 1 << 20));
      before.resize(piece);
      after.resize(piece);
      if (disk_->Read(at, before.data(), piece) != DosOk || clone_disk_->Read(at, after.data(), piece) != DosOk ||
          before != after) {
        return true;
      }
      at += piece;
    }
  }
  return false;
}

DosStatus DiskImage::Replace(int copy, std::unique_ptr<VolumeBytes> copy_disk, std::string& error) {
  // The image's permissions and owner, then the bytes on the disk before
  // the name changes.
  if (::fchmod(copy, mode_) != 0 || ::fchown(copy, uid_, gid_) != 0 || ::fsync(copy) != 0) {
    error = "its new copy could not be made ready: " + Errno();
    return DosWriteFault;
  }
  std::string named;
  const std::string proc = "/proc/self/fd/" + std::to_string(copy);
  for (int attempt = 0; attempt < 100 && named.empty(); ++attempt) {
    const std::string name = "." + name_ + LeftoverTag + RandomSuffix();
    if (::linkat(AT_FDCWD, proc.c_str(), folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      named = name;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (named.empty()) {
    error = "its new copy could not be named: " + Errno();
    return DosWriteFault;
  }
  if (!StillTheImage(error)) {
    ::unlinkat(folder_fd_, named.c_str(), 0);
    return DosImageChanged;
  }
  // Exchanged, so that the file that gave up its name can be checked: were
  // it another program's, it gets its name back.
  if (::renameat2(folder_fd_, named.c_str(), folder_fd_, name_.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat old {};
    if (::fstatat(folder_fd_, named.c_str(), &old, 0) != 0 || old.st_ino != inode_ || old.st_dev != device_) {
      if (::renameat2(folder_fd_, named.c_str(), folder_fd_, name_.c_str(), RENAME_EXCHANGE) != 0) {
        error = "it was replaced by another file while the run used it, which now has the name " + named;
        return DosImageChanged;
      }
      ::unlinkat(folder_fd_, named.c_str(), 0);
      error = "it was replaced by another file while the run used it";
      return DosImageChanged;
    }
    ::unlinkat(folder_fd_, named.c_str(), 0);
  } else if (::renameat(folder_fd_, named.c_str(), folder_fd_, name_.c_str()) != 0) {
    error = "its new copy could not take its place: " + Errno();
    ::unlinkat(folder_fd_, named.c_str(), 0);
    return DosWriteFault;
  }
  ::fsync(folder_fd_);
  // The copy is the image now, and the run's file.
  Close(image_);
  image_ = copy;
  struct stat info {};
  ::fstat(image_, &info);
  inode_ = info.st_ino;
  device_ = info.st_dev;
  disk_ = std::move(copy_disk);
  return DosOk;
}

std::string DiskImage::Kept(const std::string& reason) const {
  return (committed_ ? "keeps what the run put in place before, without its later changes: "
                     : "keeps what it held before the run, without its changes: ") +
         reason;
}

DosStatus DiskImage::Commit(std::string& error) {
  error.clear();
  if (!writable_) return DosOk;
  if (failed_ != DosOk) {
    DropWrites();
    // A failure that met only reads since the last commit leaves nothing
    // to put in place: the image holds what that commit left.
    if (!written_since_) return DosOk;
    if (!failure_told_) error = Kept(failure_);
    failure_told_ = true;
    return failed_;
  }
  DosStatus code = DosOk;
  if (journal_) {
    code = CommitJournal(error);
  } else if (clone_disk_) {
    if (Changed()) {
      const int copy = clone_;
      clone_ = -1;
      route_ = Route::Clone;
      code = Replace(copy, std::move(clone_disk_), error);
      if (code != DosOk) {
        int dropped = copy;
        Close(dropped);
      }
    }
  }
  if (code != DosOk) {
    failed_ = code;
    failure_told_ = true;
    if (!left_in_journal_) error = Kept(error);
  } else {
    written_since_ = false;
    committed_ = true;
  }
  DropWrites();
  return code;
}

DosStatus DiskImage::CommitJournal(std::string& error) {
  bool changed = false;
  if (const DosStatus code = journal_->Changes(changed); code != DosOk) {
    error = "a read of it failed: " + Errno();
    return code;
  }
  if (!changed) return DosOk;  // nothing changed: the image is left as it is
  if (!StillTheImage(error)) return DosImageChanged;
  if (const DosStatus code = journal_->Seal(); code != DosOk) {
    error = HostWriteFailed();
    return code;
  }
  if (CopyCostsLess()) {
    // The copy's room is taken only now: where the host has none, or the
    // copy cannot take the image's place, the journal still can.
    int copy = -1;
    std::unique_ptr<VolumeBytes> copy_disk;
    DiskFormatInfo info;
    std::string ignored;
    DosStatus code = CopyImage(copy);
    if (code == DosOk && !OpenDiskFormat(copy, path_, true, copy_disk, info, ignored)) code = DosWriteFault;
    if (code == DosOk) code = journal_->Apply(*copy_disk, false);
    if (code == DosOk) code = Replace(copy, std::move(copy_disk), error);
    if (code == DosOk) {
      route_ = Route::Copy;
      return DosOk;
    }
    Close(copy);
    if (code == DosImageChanged) return code;
    error.clear();
  }
  // Named beside the image, and the name on the disk, before the image
  // is touched: from here a crash leaves it for the next start.
  const std::string name = JournalNameOf(name_);
  if (!journal_named_) {
    const std::string proc = "/proc/self/fd/" + std::to_string(journal_file_);
    if (::linkat(AT_FDCWD, proc.c_str(), folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = "its journal could not be named beside it: " + Errno();
      return WriteFailure(errno);
    }
    journal_named_ = true;
  }
  if (::fsync(folder_fd_) != 0) {
    error = "its folder could not be flushed: " + Errno();
    return DosWriteFault;
  }
  route_ = Route::Journal;
  if (const DosStatus code = journal_->Apply(*disk_, true); code != DosOk) {
    error = "has the run's changes in its journal " + name + ", not all in place (" + Errno() +
            "): the next start on it puts them in place";
    journal_named_ = false;  // kept for the next start
    left_in_journal_ = true;
    return code;
  }
  DropJournal();
  if (::fsync(folder_fd_) != 0) {
    error = "its folder could not be flushed: " + Errno();
    return DosWriteFault;
  }
  NoteOwnSize();
  if (!StillTheImage(error)) {
    error += "; the run's changes went into the file that had its name";
    return DosImageChanged;
  }
  return DosOk;
}

void DiskImage::DropWrites() {
  DropJournal();
  clone_disk_.reset();
  Close(clone_);
  written_.clear();
}

void DiskImage::Discard() { DropWrites(); }

bool DiskImage::Claim(uint64_t offset, char letter, char& holder) {
  for (const Volume& volume : volumes_) {
    if (volume.Offset == offset) {
      holder = volume.Letter;
      return false;
    }
  }
  volumes_.push_back(Volume{offset, letter, FatLayout{}, false});
  return true;
}

void DiskImage::NoteFatVolume(uint64_t offset, const FatLayout& layout, const std::vector<FatInUseBit>& marks) {
  for (Volume& volume : volumes_) {
    if (volume.Offset == offset) {
      volume.Layout = layout;
      volume.Fat = true;
    }
  }
  for (FatInUseBit bit : marks) {
    bit.Offset += offset;
    marks_.push_back(bit);
  }
}

// The order in which the run's bytes go in place, so that a volume torn
// by a crash on the way is as sound as it can be: data (new directory
// clusters among them) before the FAT that chains it, the FATs before the
// directory entries that name their chains, the boot sector and FSInfo
// last. A directory entry is a write of one 32-byte slot.
uint8_t DiskImage::PhaseOf(uint64_t offset, std::size_t count) const {
  for (const Volume& volume : volumes_) {
    if (!volume.Fat || offset < volume.Offset) continue;
    const FatLayout& g = volume.Layout;
    const uint64_t at = offset - volume.Offset;
    const uint64_t fats = g.FatOffset + uint64_t{g.FatCount} * g.SectorsPerFat * g.BytesPerSector;
    const uint64_t end = g.DataOffset + uint64_t{g.ClusterCount} * g.ClusterBytes;
    if (at >= end) continue;
    if (at < g.FatOffset) return 3;
    if (at < fats) return 1;
    if (at < g.DataOffset) return 2;  // the root of FAT12 and FAT16
    return count == 32 && (at - g.DataOffset) % 32 == 0 ? 2 : 0;
  }
  return 0;
}

std::shared_ptr<DiskImage> DiskImages::Find(const std::string& path) const {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    for (const std::shared_ptr<DiskImage>& image : open_) {
      if (image->Device() == info.st_dev && image->Inode() == info.st_ino) return image;
    }
  }
  return nullptr;
}

std::shared_ptr<DiskImage> DiskImages::Open(const std::string& path, bool writable, std::string& error,
                                            std::string& read_only_reason) {
  read_only_reason.clear();
  if (std::shared_ptr<DiskImage> open = Find(path)) return open;
  std::shared_ptr<DiskImage> image = DiskImage::Open(path, writable, error, read_only_reason);
  if (image != nullptr) open_.push_back(image);
  return image;
}
