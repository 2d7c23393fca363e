/*
 * Moves whole spans between memory and a host file, looping over short transfers and interrupted
 * calls. Both loops use explicit offsets, so the descriptor's position is neither used nor moved,
 * and errno values become statuses in one place.
 */
#include "console/pc/drives/disk/host_file_io.h"

#include <errno.h>
#include <unistd.h>

DosStatus WriteFailure(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? DosShortWrite : DosWriteFault;
}

DosStatus ReadFailure(int /*error*/) { return DosReadFault; }

DosStatus ReadFileAt(int fd, uint64_t offset, void* bytes, std::size_t count) {
  auto* out = static_cast<uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t got = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadFailure(errno);
    // Reaching the end is no host error, so it bypasses ReadFailure; bytes read before it stay in
    // the buffer.
    if (got == 0) return DosDataError;
    out += got;
    count -= static_cast<std::size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return DosOk;
}

DosStatus WriteFileAt(int fd, uint64_t offset, const void* bytes, std::size_t count) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t put = ::pwrite(fd, in, count, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    // errno is set only when the result is negative, so zero is given ENOSPC and becomes
    // DosShortWrite.
    if (put <= 0) return WriteFailure(put < 0 ? errno : ENOSPC);
    in += put;
    count -= static_cast<std::size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
  return DosOk;
}
