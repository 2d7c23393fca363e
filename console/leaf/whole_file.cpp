/*
 * Puts a finished temporary file under its final name, finds where a path's links lead, and writes
 * a buffer in full. FollowLinks can supply the folder and name, WriteWhole fills a temporary file
 * in that folder, and CommitFile then renames it within the one open folder. Failures come back as
 * false with the cause in errno.
 */
#include "console/leaf/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool CommitFile(int folder_fd, int& fd, const std::string& temporary, const std::string& name,
                const CommitSteps& steps) {
  if (fd >= 0) {
    const bool flushed = !steps.FlushFile || ::fsync(fd) == 0;
    // The close may overwrite errno, so the cause of a failed flush is kept and put back after it.
    const int flush_error = errno;
    // A write that failed late (NFS, a full quota) shows at the close.
    const bool closed = ::close(fd) == 0;
    fd = -1;
    if (!flushed) errno = flush_error;
    if (!flushed || !closed) return false;
  }
  if (steps.Replace) {
    if (::renameat(folder_fd, temporary.c_str(), folder_fd, name.c_str()) != 0) return false;
  } else if (::renameat2(folder_fd, temporary.c_str(), folder_fd, name.c_str(), RENAME_NOREPLACE) != 0) {
    // Where the file system cannot rename without replacing, a hard link
    // refuses an existing name too.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // For a moment the file has both names; once linked it counts as committed, whatever the
    // unlink returns.
    if (::linkat(folder_fd, temporary.c_str(), folder_fd, name.c_str(), 0) != 0) return false;
    ::unlinkat(folder_fd, temporary.c_str(), 0);
  }
  if (steps.FlushFolder) ::fsync(folder_fd);
  return true;
}

bool FollowLinks(const std::string& path, std::string& folder, std::string& name, struct stat& info) {
  std::string at = path;
  for (int links = 0;; ++links) {
    if (::lstat(at.c_str(), &info) != 0) {
      if (errno != ENOENT) return false;
      info = {};  // nothing there yet
      break;
    }
    if (!S_ISLNK(info.st_mode)) break;
    // Forty links are followed; one more counts as a loop.
    if (links == 40) {
      errno = ELOOP;
      return false;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(at.c_str(), target, sizeof target - 1);
    if (length < 0) return false;
    const std::string next(target, static_cast<std::size_t>(length));
    // A relative target counts from the folder of the link itself: "/a/b" pointing to "c" leads to
    // "/a/c".
    at = !next.empty() && next.front() == '/' ? next : FolderOf(at) + "/" + next;
  }
  folder = FolderOf(at);
  const std::size_t slash = at.find_last_of('/');
  name = slash == std::string::npos ? at : at.substr(slash + 1);
  return true;
}

bool WriteWhole(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    if (wrote == 0) {
      errno = EIO;
      return false;
    }
    // A short write is no failure: the loop goes on with the rest.
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}
