/*
 * Formats a run's result as text and puts text into a file. The write path first looks at what the
 * path names: directories are refused, special files are appended to, and the rest goes through a
 * temporary file and a rename. Failure messages are built from errno, so they must be made before
 * another call can change it.
 */
#include "console/host/result_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "console/host/cp437.h"

namespace {

std::string OneLine(std::string text) {
  for (char& c : text) {
    // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from comparing below 0x20
    // where char is signed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, or the loop might never end.
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::string Reason(const std::string& path) { return "cannot write " + path + ": " + std::strerror(errno); }

}  // namespace

std::string ResultText(const RunResult& result) {
  const std::pair<const char*, std::string> lines[] = {
      {"Mode", result.Mode},
      {"Outcome", std::to_string(result.Outcome)},
      {"ExpandStatus", std::to_string(result.ExpandStatus)},
      {"ProgramDir", Cp437TextToUtf8(result.ProgramDir)},
      {"TypefaceDir", Cp437TextToUtf8(result.TypefaceDir)},
      {"ExitCode", std::to_string(result.ExitCode)},
      {"End", result.End},
      {"StartFailure", OneLine(result.StartFailure)},
  };
  std::string text;
  for (const auto& [key, value] : lines) text += std::string(key) + "=" + value + "\n";
  return text;
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error) {
  std::string target = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      error = Reason(path);
      return false;
    }
    // A device or a pipe cannot be replaced, nor should the file behind
    // /dev/stdout or /dev/fd/N be: the text goes into it, after what it
    // holds.
    if (!S_ISREG(info.st_mode) || path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      bool written = fd >= 0 && WriteAll(fd, text);
      if (fd >= 0 && ::close(fd) != 0) written = false;
      if (!written) error = Reason(path);
      return written;
    }
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // In the target's folder, because rename does not work across file systems. Cutting the name to
  // 200 bytes keeps the whole at 208, below the usual limit of 255.
  std::string temporary = folder + "/." + name.substr(0, 200) + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = Reason(path);
    return false;
  }
  // umask can be read only by setting it. mkstemp creates the file as 0600, so the ordinary mode
  // is set by hand: mask 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // Synced before the rename, so that a crash does not leave the final name on incomplete data.
  bool written = ::fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0) written = false;
  if (written && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
  // Taken before unlink, which may change errno.
  error = Reason(path);
  ::unlink(temporary.c_str());
  return false;
}
