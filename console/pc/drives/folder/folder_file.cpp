#include "console/pc/drives/folder/folder_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console/leaf/dos_status.h"
#include "console/pc/dos/dos_machine.h"
#include "console/pc/dos/unfinished_files.h"

namespace {

// Host errors of a write that mean the disk has no room for more.
bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// A file size limit (ulimit -f) is in force: the host does not count
// reserved room against it, so writes must meet it themselves. Asked at
// each reservation, once a piece.
bool FileSizeLimited() {
  struct rlimit limit {};
  return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

uint64_t RoundUp(uint64_t value, uint64_t step) { return (value + step - 1) / step * step; }

}  // namespace

DosStatus CodeForErrno(int error, bool is_write) {
  switch (error) {
    case ENOENT: return DosFileNotFound;
    case ENOTDIR: return DosPathNotFound;
    case EMFILE:
    case ENFILE: return DosTooManyFiles;
    case EROFS: return DosWriteProtected;
    case EIO: return is_write ? DosWriteFault : DosDataError;
    default: return DosAccessDenied;
  }
}

FolderFile::FolderFile(char letter, int descriptor, bool created)
    : letter_(letter), descriptor_(descriptor), gathers_(created) {}

FolderFile::~FolderFile() {
  // A run that ends with the file open, by a run-time error or a signal
  // (which has closed and removed an unfinished file already), closes it
  // as DOS closes what a program left open: every byte written is there.
  if (descriptor_ >= 0) {
    IgnoreStatus(Flush());  // nobody is left to be told
    ReleaseReserved();
    ::close(descriptor_);
  }
  ForgetUnfinishedFile(&descriptor_);
}

void FolderFile::NoteUnfinished(const std::string& host) { AddUnfinishedFile(&descriptor_, host); }

DosStatus FolderFile::Read(uint8_t* bytes, uint32_t count, uint32_t& done) {
  done = 0;
  if (const DosStatus code = Flush(); code != DosOk) return code;
  while (done < count) {
    const ssize_t got = ::pread(descriptor_, bytes + done, count - done, static_cast<off_t>(position_));
    if (got < 0) {
      if (errno == EINTR) continue;
      return CodeForErrno(errno, false);
    }
    if (got == 0) break;
    done += static_cast<uint32_t>(got);
    position_ += static_cast<uint64_t>(got);
  }
  return DosOk;
}

DosStatus FolderFile::Write(const uint8_t* bytes, uint32_t count, uint32_t& done) {
  done = 0;
  // A limited drive takes only as many new bytes as it has free, a gap
  // before a write past the end included.
  int64_t& free_bytes = Dos.FreeBytes[DriveIndex(letter_)];
  uint32_t allowed = count;
  uint64_t size = 0;
  const uint64_t start = position_;
  if (free_bytes >= 0) {
    HostSize(size);
    const uint64_t room_end = size + static_cast<uint64_t>(free_bytes);
    if (start + count > room_end) allowed = start >= room_end ? 0 : static_cast<uint32_t>(room_end - start);
  }
  DosStatus code = DosOk;
  if (MayGather(allowed)) {
    code = Gather(bytes, allowed);
    if (code == DosOk) done = allowed;
  } else {
    code = Flush();
    if (code == DosOk) code = WriteThrough(bytes, allowed, done);
  }
  if (free_bytes >= 0 && done > 0 && start + done > size) free_bytes -= static_cast<int64_t>(start + done - size);
  return code;
}

DosStatus FolderFile::Seek(uint32_t position) {
  if (position != position_) {
    if (const DosStatus code = Flush(); code != DosOk) return code;
  }
  position_ = position;
  return DosOk;
}

DosStatus FolderFile::Size(uint32_t& size) {
  uint64_t host_size = 0;
  if (!HostSize(host_size)) return DosReadFault;
  // Grown past what DOS can hold since the open: no cut size is handed on.
  if (host_size > MaxDosFileSize) return DosAccessDenied;
  size = static_cast<uint32_t>(host_size);
  return DosOk;
}

DosStatus FolderFile::Close() {
  const DosStatus flushed = Flush();
  ReleaseReserved();
  const int result = ::close(descriptor_);
  const int error = errno;
  descriptor_ = -1;
  ForgetUnfinishedFile(&descriptor_);
  if (flushed != DosOk) return flushed;
  return result == 0 ? DosOk : CodeForErrno(error, true);
}

bool FolderFile::IsAt(const MediumPlace& place) const {
  struct stat named {};
  struct stat open {};
  if (place.Host.empty() || ::stat(place.Host.c_str(), &named) != 0 || ::fstat(descriptor_, &open) != 0) {
    return false;
  }
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool FolderFile::HostSize(uint64_t& size) const {
  struct stat info {};
  if (::fstat(descriptor_, &info) != 0) return false;
  size = std::max(static_cast<uint64_t>(info.st_size), gathered_at_ + gathered_count_);
  return true;
}

bool FolderFile::MayGather(uint32_t count) {
  // Small files, and the start of every file, are written straight: room
  // reserved and given back would cost them more than it saves.
  if (!gathers_ || count == 0 || (gathered_count_ == 0 && position_ < GatherBytes)) return false;
  const uint64_t end = position_ + count;
  if (end > reserved_end_) {
    // Room for the next pieces: as much as the file holds already, from
    // one piece up to 16 (4 MiB), so that a large file asks the host a few
    // times only (on ext4 each reservation is a journal transaction). No
    // room for them, a host that cannot reserve, a quota or a file size
    // limit: from here on every write meets the host itself. What the host
    // reserved before it failed is given back at the close.
    const uint64_t ahead = std::clamp<uint64_t>(position_ / GatherBytes * GatherBytes, GatherBytes, 16 * GatherBytes);
    const uint64_t from = std::max(reserved_end_, position_);
    const uint64_t to = RoundUp(end, GatherBytes) + ahead - GatherBytes;
    const bool reserved = !FileSizeLimited() && ::fallocate(descriptor_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                                                            static_cast<off_t>(to - from)) == 0;
    reserved_end_ = to;
    if (!reserved) {
      gathers_ = false;
      return false;
    }
  }
  if (!gathered_) gathered_ = std::make_unique_for_overwrite<uint8_t[]>(GatherBytes);
  return true;
}

DosStatus FolderFile::Gather(const uint8_t* bytes, uint32_t count) {
  while (count > 0) {
    if (gathered_count_ == 0) gathered_at_ = position_;
    // Each piece ends on the next multiple of GatherBytes.
    const uint64_t piece_end = (gathered_at_ / GatherBytes + 1) * GatherBytes;
    const auto take = static_cast<uint32_t>(std::min<uint64_t>(count, piece_end - position_));
    std::memcpy(gathered_.get() + gathered_count_, bytes, take);
    gathered_count_ += take;
    position_ += take;
    bytes += take;
    count -= take;
    if (position_ == piece_end) {
      if (const DosStatus code = Flush(); code != DosOk) return code;
    }
  }
  return DosOk;
}

DosStatus FolderFile::Flush() {
  uint32_t written = 0;
  while (written < gathered_count_) {
    const ssize_t put = ::pwrite(descriptor_, gathered_.get() + written, gathered_count_ - written,
                                 static_cast<off_t>(gathered_at_ + written));
    if (put < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      gathered_count_ = 0;
      gathers_ = false;
      return IsDiskFull(error) ? DosShortWrite : CodeForErrno(error, true);
    }
    written += static_cast<uint32_t>(put);
  }
  gathered_count_ = 0;
  return DosOk;
}

DosStatus FolderFile::WriteThrough(const uint8_t* bytes, uint32_t count, uint32_t& done) {
  while (done < count) {
    const ssize_t put = ::pwrite(descriptor_, bytes + done, count - done, static_cast<off_t>(position_));
    if (put < 0) {
      if (errno == EINTR) continue;
      // No room is a short write, not an error here.
      return IsDiskFull(errno) ? DosOk : CodeForErrno(errno, true);
    }
    done += static_cast<uint32_t>(put);
    position_ += static_cast<uint64_t>(put);
  }
  return DosOk;
}

void FolderFile::ReleaseReserved() {
  if (reserved_end_ == 0) return;
  // Cutting a file to its own size gives back what lies past its end (a
  // hole punched there is not, on ext4).
  struct stat info {};
  if (::fstat(descriptor_, &info) == 0 && static_cast<uint64_t>(info.st_size) < reserved_end_) {
    while (::ftruncate(descriptor_, info.st_size) != 0 && errno == EINTR) {
    }
  }
  reserved_end_ = 0;
}
