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
#include "console/leaf/whole_file.h"

namespace {

std::string OneLine(std::string text) {
  for (char& c : text) {
    // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from comparing below 0x20
    // where char is signed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

// The descriptor that "-", /dev/stdout, /dev/fd/N or /proc/self/fd/N stands
// for; -1 for any other path.
int DescriptorNamed(const std::string& path) {
  if (path == "-" || path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.rfind(prefix, 0) != 0) continue;
    const std::string number = path.substr(std::strlen(prefix));
    if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(number);
  }
  return -1;
}

std::string Reason(const std::string& path) { return "cannot write " + path + ": " + std::strerror(errno); }

// A folder in which a new file can be made; false with errno set.
bool TakesNewFiles(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string ResultWord(const RunResult& result) {
  const std::string& end = result.End;
  if (end == "signal" || end == "script-used-up" || end == "start-failed") return end;
  // A report is the only end of a run that did what it was asked.
  const bool reported = end == "report";
  if (result.Mode == "install") return reported && result.Outcome == 2 ? "installed" : "install-failed";
  if (result.Mode == "configure") {
    if (!reported) return "save-failed";  // a run-time error, or an image that kept what it held
    return result.Outcome == 2 ? "saved" : result.Outcome == 1 ? "abandoned" : "not-found";
  }
  if (result.Mode == "report") return "not-found";
  return "start-failed";  // before the mode was chosen, only the start can fail
}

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
      {"Result", ResultWord(result)},
  };
  std::string text;
  for (const auto& [key, value] : lines) text += std::string(key) + "=" + value + "\n";
  return text;
}

bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error) {
  // A descriptor the program was given: the text goes after what its own
  // output put there, never over it.
  if (const int fd = DescriptorNamed(path); fd >= 0) {
    std::fflush(nullptr);
    if (WriteWhole(fd, text.data(), text.size())) return true;
    error = Reason(path);
    return false;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    error = Reason(path);
    return false;
  }
  // A device or a pipe cannot be replaced, nor should what stands under
  // /dev or /proc be: the text goes into it, after what it holds.
  if (::stat(path.c_str(), &info) == 0 &&
      (!S_ISREG(info.st_mode) || path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    bool written = fd >= 0 && WriteWhole(fd, text.data(), text.size());
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) error = Reason(path);
    return written;
  }
  std::string folder, name;
  if (!FollowLinks(path, folder, name, info)) {
    error = Reason(path);
    return false;
  }
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string temporary = folder + "/." + name.substr(0, 200) + ".XXXXXX";
  int fd = folder_fd < 0 ? -1 : ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = Reason(path);
    if (folder_fd >= 0) ::close(folder_fd);
    return false;
  }
  // The file it replaces keeps its permissions; a new one has any new
  // file's: 0666 less the umask.
  mode_t mode = info.st_mode & 07777;
  if (!S_ISREG(info.st_mode)) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const std::string temporary_name = temporary.substr(folder.size() + 1);
  const bool written = ::fchmod(fd, mode) == 0 && WriteWhole(fd, text.data(), text.size()) &&
                       CommitFile(folder_fd, fd, temporary_name, name);
  if (!written) {
    error = Reason(path);
    if (fd >= 0) ::close(fd);
    ::unlinkat(folder_fd, temporary_name.c_str(), 0);
  }
  ::close(folder_fd);
  return written;
}

bool CanWriteFile(const std::string& path, WrittenAs how, std::string& error) {
  if (DescriptorNamed(path) >= 0) return true;
  std::string folder, name;
  struct stat info {};
  bool can = FollowLinks(path, folder, name, info);
  if (can && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    can = false;
  } else if (can && info.st_mode != 0 && (!S_ISREG(info.st_mode) || how == WrittenAs::InPlace)) {
    can = ::access(path.c_str(), W_OK) == 0;  // written where it stands
  } else if (can) {
    can = TakesNewFiles(folder);
  }
  if (!can) error = Reason(path);
  return can;
}
