/*
 * Points standard error at a temporary file in Start, then restores it and copies the file out in
 * Release. A file_ that is null means nothing is held, which makes a second Release harmless.
 */
#include "console/host/stderr_hold.h"

#include <unistd.h>

#include <cerrno>

#include "console/leaf/whole_file.h"

void StderrHold::Start() {
  if (!::isatty(STDERR_FILENO)) return;
  file_ = std::tmpfile();
  if (file_ == nullptr) return;
  // Text buffered before the hold must still go to the terminal.
  std::fflush(stderr);
  saved_ = ::dup(STDERR_FILENO);
  if (saved_ < 0 || ::dup2(::fileno(file_), STDERR_FILENO) < 0) {
    if (saved_ >= 0) ::close(saved_);
    saved_ = -1;
    std::fclose(file_);
    file_ = nullptr;
  }
}

void StderrHold::Release() {
  if (file_ == nullptr) return;
  // This must come before dup2, while the descriptor still leads to the file, to keep the output
  // in order.
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
  const int fd = ::fileno(file_);
  ::lseek(fd, 0, SEEK_SET);
  char bytes[4096];
  ssize_t got;
  while ((got = ::read(fd, bytes, sizeof bytes)) > 0) {
    if (!WriteWhole(STDERR_FILENO, bytes, static_cast<std::size_t>(got))) break;
  }
  std::fclose(file_);
  file_ = nullptr;
}
