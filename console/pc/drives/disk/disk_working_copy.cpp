/*
 * Gives a run a writable view of a disk image without writing the image itself. Open locks the
 * file and decides whether it may be replaced; Write then collects changed pages in memory until
 * Spill moves them into a copy that MakeCopy creates. Read follows the same state: held pages
 * first, then the copy if there is one, else the image. Commit renames the finished copy over the
 * image, while Discard throws the changes away. Once either has run, done_ refuses further writes.
 */
#include "console/pc/drives/disk/disk_working_copy.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "console/leaf/dos_status.h"

namespace {

// Used both to build a working copy's name and to recognise a leftover, so the two must stay in
// step.
constexpr const char* LeftoverTag = ".tnsetup-";

std::string Errno() { return std::strerror(errno); }

// Takes the run's locks on fd: exclusive or shared, of both kinds. False
// when another process holds a conflicting one.
bool Lock(int fd, bool exclusive) {
  // The braces also zero l_pid, which the open-file-description lock commands require.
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
  // This only asks and takes no lock. A write lock is asked about because it conflicts with shared
  // locks too; if nothing conflicts, the kernel sets l_type to F_UNLCK.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 101;
  probe.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool WriteAll(int fd, const uint8_t* bytes, std::size_t count, uint64_t offset) {
  while (count > 0) {
    const ssize_t put = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    // A write that moves nothing counts as a failure, or the loop might never end.
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
  return true;
}

// 0, 154 when the file ends first, 161 when the host fails.
DosStatus ReadAll(int fd, uint8_t* bytes, std::size_t count, uint64_t offset) {
  while (count > 0) {
    const ssize_t got = ::pread(fd, bytes, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return DosReadFault;
    if (got == 0) return DosDataError;
    bytes += got;
    count -= static_cast<std::size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return DosOk;
}

// Copies count bytes at offset from in to out, in the kernel where it can.
bool CopyRange(int in, int out, uint64_t offset, uint64_t count) {
  while (count > 0) {
    // Explicit offsets leave the descriptors' own positions alone, and the same offset on both
    // sides keeps each byte in its place.
    loff_t from = static_cast<loff_t>(offset), to = static_cast<loff_t>(offset);
    const ssize_t moved = ::copy_file_range(in, &from, out, &to, static_cast<std::size_t>(count), 0);
    if (moved < 0 && errno == EINTR) continue;
    // Not yet a failure: offset and count already stand past what was moved, so the loop below
    // carries on with the rest.
    if (moved <= 0) break;
    offset += static_cast<uint64_t>(moved);
    count -= static_cast<uint64_t>(moved);
  }
  // A file system or kernel that cannot: by hand.
  std::vector<uint8_t> buffer(1 << 20);
  while (count > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(count, buffer.size()));
    if (ReadAll(in, buffer.data(), piece, offset) != DosOk || !WriteAll(out, buffer.data(), piece, offset)) {
      return false;
    }
    offset += piece;
    count -= piece;
  }
  return true;
}

// Six characters out of 36 make a clash unlikely but not impossible, so the callers create names
// in ways that fail on an existing one and then try again.
std::string RandomSuffix() {
  static std::mt19937_64 random{std::random_device{}()};
  const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += letters[random() % 36];
  return suffix;
}

}  // namespace

// For "a.img" the prefix ".a.img.tnsetup-" has 15 characters, so a match has exactly 21. The last
// six are not checked; their number must agree with RandomSuffix.
bool IsLeftoverOf(const std::string& image_name, const std::string& name) {
  const std::string prefix = "." + image_name + LeftoverTag;
  return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

std::unique_ptr<DiskWorkingCopy> DiskWorkingCopy::Open(const std::string& path, bool writable, std::string& error,
                                                       std::string& read_only_reason) {
  read_only_reason.clear();
  std::unique_ptr<DiskWorkingCopy> image(new DiskWorkingCopy);
  // Links are resolved first because the rename in Commit would otherwise replace a symbolic link
  // instead of the image it points to.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    error = "cannot be opened: " + Errno();
    return nullptr;
  }
  image->path_ = real;
  ::free(real);
  const std::size_t slash = image->path_.rfind('/');
  // For "/a.img" the slash is at 0 and the folder must be "/", since the substring would be empty.
  image->folder_ = slash == 0 ? "/" : image->path_.substr(0, slash);
  image->name_ = image->path_.substr(slash + 1);
  image->image_ = ::open(image->path_.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (image->image_ < 0) {
    error = "cannot be opened: " + Errno();
    return nullptr;
  }
  struct stat info {};
  if (::fstat(image->image_, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "is not a regular file";
    return nullptr;
  }
  image->size_ = static_cast<uint64_t>(info.st_size);
  image->mode_ = info.st_mode & 07777;
  image->uid_ = info.st_uid;
  image->gid_ = info.st_gid;
  if (writable) {
    // Kept open so that the copy, the rename and the folder's flush all refer to this same folder,
    // even if its path changes meanwhile.
    image->folder_fd_ = ::open(image->folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (image->folder_fd_ < 0 || ::faccessat(image->folder_fd_, ".", W_OK, AT_EACCESS) != 0) {
      read_only_reason = "its folder " + image->folder_ + " takes no new file for the working copy";
    } else if (info.st_nlink > 1) {
      read_only_reason = "it has other hard links, which a new image in its place would not keep";
    } else if (::geteuid() != 0 && info.st_uid != ::geteuid()) {
      read_only_reason = "it belongs to another user, whom a new image in its place could not keep as owner";
    }
    // From here the run is a reader: it takes the shared lock, and Write refuses with
    // DosWriteProtected.
    if (!read_only_reason.empty()) writable = false;
  }
  // The QEMU probe is needed for readers alone: an exclusive lock on the whole file already
  // conflicts with QEMU's shared lock on byte 101, while a shared one does not.
  if (!Lock(image->image_, writable) || (!writable && WrittenByQemu(image->image_))) {
    error = "is in use by another program, which holds a lock on it";
    return nullptr;
  }
  image->writable_ = writable;
  if (!writable) return image;
  // What a killed run left: it held this lock, so it is over.
  if (DIR* folder = ::fdopendir(::dup(image->folder_fd_)); folder != nullptr) {
    while (const dirent* entry = ::readdir(folder)) {
      if (IsLeftoverOf(image->name_, entry->d_name)) ::unlinkat(image->folder_fd_, entry->d_name, 0);
    }
    ::closedir(folder);
  }
  return image;
}

// Discard comes first because removing a named copy needs folder_fd_. After a successful Commit
// there is no copy or name left for it to remove.
DiskWorkingCopy::~DiskWorkingCopy() {
  Discard();
  if (image_ >= 0) ::close(image_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

DosStatus DiskWorkingCopy::Read(uint64_t offset, void* bytes, std::size_t count) {
  if (offset > size_ || count > size_ - offset) return DosDataError;
  auto* out = static_cast<uint8_t*>(bytes);
  // Once the copy exists pages_ is empty, so everything then comes from the copy.
  const int from = copy_ >= 0 ? copy_ : image_;
  while (count > 0) {
    const uint64_t page = offset / PageBytes;
    const std::size_t within = static_cast<std::size_t>(offset % PageBytes);
    // Pieces end at page borders: 10 bytes at offset 4090 become 6 from page 0 and 4 from page 1.
    const std::size_t piece = std::min(count, PageBytes - within);
    if (const auto held = pages_.find(page); held != pages_.end()) {
      std::memcpy(out, held->second.data() + within, piece);
    } else if (const DosStatus code = ReadAll(from, out, piece, offset); code != DosOk) {
      return code;
    }
    out += piece;
    offset += piece;
    count -= piece;
  }
  return DosOk;
}

DosStatus DiskWorkingCopy::Write(uint64_t offset, const void* bytes, std::size_t count) {
  if (!writable_ || done_) return DosWriteProtected;
  if (offset > size_ || count > size_ - offset) return DosDataError;
  const auto* in = static_cast<const uint8_t*>(bytes);
  // With a copy made, writes go straight to it; adding pages here would break the rule that pages
  // and copy are not both in use.
  if (copy_ >= 0) return WriteAll(copy_, in, count, offset) ? DosOk : DosWriteFault;
  while (count > 0) {
    const uint64_t page = offset / PageBytes;
    const std::size_t within = static_cast<std::size_t>(offset % PageBytes);
    const std::size_t piece = std::min(count, PageBytes - within);
    auto held = pages_.find(page);
    if (held == pages_.end()) {
      // The image's last page may be short.
      const uint64_t start = page * PageBytes;
      // The whole page is loaded before it is changed, so bytes around the write keep the image's
      // values. In an image of 10000 bytes, page 2 starts at 8192 and holds 1808.
      std::vector<uint8_t> fresh(static_cast<std::size_t>(std::min<uint64_t>(PageBytes, size_ - start)));
      if (const DosStatus code = ReadAll(image_, fresh.data(), fresh.size(), start); code != DosOk) return code;
      held = pages_.emplace(page, std::move(fresh)).first;
    }
    std::memcpy(held->second.data() + within, in, piece);
    in += piece;
    offset += piece;
    count -= piece;
  }
  // Checked after the whole write, so one large write can pass the limit of 1024 pages (4 MiB)
  // before it spills. If the spill fails, the pages still hold the new bytes.
  return pages_.size() > MostPages ? Spill() : DosOk;
}

DosStatus DiskWorkingCopy::MakeCopy() {
  // Unnamed where the file system can: nothing is left if the run is killed.
  copy_ = ::openat(folder_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (copy_ < 0) {
    for (int attempt = 0; attempt < 100 && copy_ < 0; ++attempt) {
      copy_name_ = "." + name_ + LeftoverTag + RandomSuffix();
      // Here O_EXCL makes an existing name fail with EEXIST, the one error worth another suffix.
      copy_ = ::openat(folder_fd_, copy_name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
      if (copy_ < 0 && errno != EEXIST) break;
    }
    if (copy_ < 0) {
      copy_name_.clear();
      return DosWriteFault;
    }
  }
  if (!Lock(copy_, true)) {
    CloseCopy();
    return DosWriteFault;
  }
  if (::ioctl(copy_, FICLONE, image_) == 0) {
    made_ = Made::Cloned;
    return DosOk;
  }
  // Copied, data extents only: the holes of a sparse image stay holes.
  bool copied = ::ftruncate(copy_, static_cast<off_t>(size_)) == 0;
  // With data in the first 64 KiB of a 1 MiB image, the first pass copies 0 to 65536; the next
  // finds no data (ENXIO) and stops with copied still true.
  for (uint64_t at = 0; copied && at < size_;) {
    const off_t data = ::lseek(image_, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;                          // only a hole is left
      copied = CopyRange(image_, copy_, at, size_ - at);  // a file system that cannot tell
      break;
    }
    off_t hole = ::lseek(image_, data, SEEK_HOLE);
    if (hole < 0) hole = static_cast<off_t>(size_);
    copied = CopyRange(image_, copy_, static_cast<uint64_t>(data), static_cast<uint64_t>(hole - data));
    at = static_cast<uint64_t>(hole);
  }
  if (!copied) {
    CloseCopy();
    return DosWriteFault;
  }
  made_ = Made::Copied;
  return DosOk;
}

DosStatus DiskWorkingCopy::Spill() {
  if (const DosStatus code = MakeCopy(); code != DosOk) return code;
  for (const auto& [page, bytes] : pages_) {
    // A short last page is written at its own length, so the copy does not grow past the image.
    if (!WriteAll(copy_, bytes.data(), bytes.size(), page * PageBytes)) {
      CloseCopy();  // the pages stay, for another try
      return DosWriteFault;
    }
  }
  pages_.clear();
  return DosOk;
}

// Compares contents, so a page rewritten with the same bytes does not count as changed. A page
// that cannot be read back counts as different, which makes Commit go on rather than drop it.
bool DiskWorkingCopy::PagesDiffer() {
  std::vector<uint8_t> before(PageBytes);
  for (const auto& [page, bytes] : pages_) {
    if (ReadAll(image_, before.data(), bytes.size(), page * PageBytes) != DosOk ||
        std::memcmp(before.data(), bytes.data(), bytes.size()) != 0) {
      return true;
    }
  }
  return false;
}

bool DiskWorkingCopy::Commit(std::string& error) {
  if (!writable_ || done_) return true;
  done_ = true;
  if (copy_ < 0) {
    if (!PagesDiffer()) {
      pages_.clear();
      Release();
      return true;  // nothing changed: the image is left as it is
    }
    if (Spill() != DosOk) {
      error = "no working copy could be made beside it: " + Errno();
      CloseCopy();
      return false;
    }
  }
  // The image's permissions and owner, then the bytes on the disk before
  // the name changes.
  if (::fchmod(copy_, mode_) != 0 || (::fchown(copy_, uid_, gid_) != 0 && ::geteuid() == 0) || ::fsync(copy_) != 0) {
    error = "its working copy could not be made ready: " + Errno();
    CloseCopy();
    return false;
  }
  if (copy_name_.empty()) {
    // Named only now, for the rename.
    const std::string proc = "/proc/self/fd/" + std::to_string(copy_);
    for (int attempt = 0; attempt < 100 && copy_name_.empty(); ++attempt) {
      const std::string name = "." + name_ + LeftoverTag + RandomSuffix();
      // linkat cannot replace an existing file, hence a temporary name first and the rename after.
      // Following the /proc link reaches the open file itself.
      if (::linkat(AT_FDCWD, proc.c_str(), folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        copy_name_ = name;
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (copy_name_.empty()) {
      error = "its working copy could not be named: " + Errno();
      CloseCopy();
      return false;
    }
  }
  if (::renameat(folder_fd_, copy_name_.c_str(), folder_fd_, name_.c_str()) != 0) {
    error = "its working copy could not take its place: " + Errno();
    CloseCopy();
    return false;
  }
  // The temporary name is gone now; forgetting it keeps CloseCopy from trying to unlink it.
  copy_name_.clear();
  ::fsync(folder_fd_);
  Release();
  return true;
}

void DiskWorkingCopy::Release() {
  // The run is over: its locks go with the descriptors.
  for (int* fd : {&copy_, &image_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// Closing is enough to free an unnamed copy; a named one must be unlinked too. The pages are left
// alone, which Spill relies on, and a second call does nothing.
void DiskWorkingCopy::CloseCopy() {
  if (copy_ >= 0) ::close(copy_);
  copy_ = -1;
  if (!copy_name_.empty()) ::unlinkat(folder_fd_, copy_name_.c_str(), 0);
  copy_name_.clear();
}

// Setting done_ turns a later Commit into a no-op that returns true.
void DiskWorkingCopy::Discard() {
  CloseCopy();
  pages_.clear();
  done_ = true;
}

DosStatus DiskVolumeBytes::Read(uint64_t offset, void* bytes, std::size_t count) {
  // The bound is the volume's, not the image's: without it, an offset past the volume could reach
  // a neighbouring one.
  if (offset > size_ || count > size_ - offset) return DosDataError;
  return image_.Read(offset_ + offset, bytes, count);
}

DosStatus DiskVolumeBytes::Write(uint64_t offset, const void* bytes, std::size_t count) {
  if (offset > size_ || count > size_ - offset) return DosDataError;
  return image_.Write(offset_ + offset, bytes, count);
}
