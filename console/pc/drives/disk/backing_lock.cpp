/*
 * Takes the locks for a file that is only read, without ever waiting. A shared flock comes first,
 * then the single-byte locks, which are tested for conflicts before its own are taken. A failure
 * releases nothing here: locks already taken last until the descriptor is closed.
 */
#include "console/pc/drives/disk/backing_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr off_t PermissionBase = 100, SharedBase = 200;
constexpr int Read = 0, Write = 1, Resize = 3;

// A lock of the given type on one byte.
struct flock ByteLock(short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

// Another open file description holds a lock on the byte.
bool Held(int fd, off_t byte) {
  // A write lock conflicts with read and write locks alike, so asking for one finds either. A
  // query that fails counts as held.
  struct flock lock = ByteLock(F_WRLCK, byte);
  return ::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

bool Take(int fd, off_t byte) {
  struct flock lock = ByteLock(F_RDLCK, byte);
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

bool LockAsBackingFile(int fd, std::string& error) {
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? "is in use by another program, which holds a lock on it"
                                 : std::string("cannot be locked: ") + std::strerror(errno);
    return false;
  }
  // Bytes 200, 101 and 103 must be free of others' locks; then 100, 201 and 203 are taken.
  if (Held(fd, SharedBase + Read) || Held(fd, PermissionBase + Write) || Held(fd, PermissionBase + Resize) ||
      !Take(fd, PermissionBase + Read) || !Take(fd, SharedBase + Write) || !Take(fd, SharedBase + Resize)) {
    error = "is in use by another program, which holds a lock on it";
    return false;
  }
  return true;
}
