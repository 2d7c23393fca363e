/* Host I/O faults for the end-to-end tests, by LD_PRELOAD: fails the Nth
 * read, write, flush or reservation made on a file below a folder, as a
 * failing device, a full disk or a network file system would, and counts
 * them. The program's own code has no hook for it.
 *
 *   TNSETUP_FAULT_UNDER=DIR   only calls on files below DIR count
 *   TNSETUP_FAULT_AT=N        the Nth of them fails (none when 0 or unset)
 *   TNSETUP_FAULT_ERRNO=E     with errno E (default EIO)
 *   TNSETUP_FAULT_COUNT=FILE  at the end, how many there were, into FILE
 */
/* RTLD_NEXT is a GNU extension. */
#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): the feature macro glibc reads
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size);
ssize_t __pread64_chk(int fd, void* buffer, size_t count, off_t at, size_t size);
ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t at, size_t size);

static long seen, fail_at = -1;
static int fault_errno = EIO;
static const char* under;
static size_t under_length;

static void Report(void) {
  const char* count = getenv("TNSETUP_FAULT_COUNT");
  if (count == NULL) return;
  FILE* out = fopen(count, "w");
  if (out == NULL) return;
  fprintf(out, "%ld\n", seen);
  fclose(out);
}

__attribute__((constructor)) static void Start(void) {
  under = getenv("TNSETUP_FAULT_UNDER");
  under_length = under == NULL ? 0 : strlen(under);
  const char* at = getenv("TNSETUP_FAULT_AT");
  if (at != NULL && atol(at) > 0) fail_at = atol(at);
  const char* number = getenv("TNSETUP_FAULT_ERRNO");
  if (number != NULL) fault_errno = atoi(number);
  atexit(Report);
}

/* Whether this call on fd fails; counts the calls on files below the folder. */
static int Fails(int fd) {
  if (under == NULL) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length < (ssize_t)under_length || strncmp(path, under, under_length) != 0) return 0;
  if (++seen != fail_at) return 0;
  errno = fault_errno;
  return 1;
}

/* POSIX gives functions through dlsym as object pointers. */
// NOLINTNEXTLINE(bugprone-macro-parentheses): name is a function's name, pasted and quoted, never an expression
#define NEXT(name) (__extension__(__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t read(int fd, void* buffer, size_t count) { return Fails(fd) ? -1 : NEXT(read)(fd, buffer, count); }
ssize_t write(int fd, const void* buffer, size_t count) { return Fails(fd) ? -1 : NEXT(write)(fd, buffer, count); }
ssize_t pread(int fd, void* buffer, size_t count, off_t at) {
  return Fails(fd) ? -1 : NEXT(pread)(fd, buffer, count, at);
}
ssize_t pread64(int fd, void* buffer, size_t count, off_t at) {
  return Fails(fd) ? -1 : NEXT(pread64)(fd, buffer, count, at);
}
ssize_t pwrite(int fd, const void* buffer, size_t count, off_t at) {
  return Fails(fd) ? -1 : NEXT(pwrite)(fd, buffer, count, at);
}
ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t at) {
  return Fails(fd) ? -1 : NEXT(pwrite64)(fd, buffer, count, at);
}
ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t at) {
  return Fails(fd) ? -1 : NEXT(pwritev)(fd, parts, count, at);
}
ssize_t pwritev64(int fd, const struct iovec* parts, int count, off_t at) {
  return Fails(fd) ? -1 : NEXT(pwritev64)(fd, parts, count, at);
}
/* The fortified forms, which a build with _FORTIFY_SOURCE calls where it knows the buffer's size. */
ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size) {
  return Fails(fd) ? -1 : NEXT(__read_chk)(fd, buffer, count, size);
}
ssize_t __pread64_chk(int fd, void* buffer, size_t count, off_t at, size_t size) {
  return Fails(fd) ? -1 : NEXT(__pread64_chk)(fd, buffer, count, at, size);
}
ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t at, size_t size) {
  return Fails(fd) ? -1 : NEXT(__pread_chk)(fd, buffer, count, at, size);
}
int fsync(int fd) { return Fails(fd) ? -1 : NEXT(fsync)(fd); }
int fdatasync(int fd) { return Fails(fd) ? -1 : NEXT(fdatasync)(fd); }
int fallocate(int fd, int mode, off_t at, off_t length) {
  return Fails(fd) ? -1 : NEXT(fallocate)(fd, mode, at, length);
}
int fallocate64(int fd, int mode, off_t at, off_t length) {
  return Fails(fd) ? -1 : NEXT(fallocate64)(fd, mode, at, length);
}
int ftruncate(int fd, off_t length) { return Fails(fd) ? -1 : NEXT(ftruncate)(fd, length); }
int ftruncate64(int fd, off_t length) { return Fails(fd) ? -1 : NEXT(ftruncate64)(fd, length); }
ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at, size_t count, unsigned flags) {
  return Fails(in) || Fails(out) ? -1 : NEXT(copy_file_range)(in, in_at, out, out_at, count, flags);
}
