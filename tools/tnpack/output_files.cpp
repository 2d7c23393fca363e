#include "tools/tnpack/output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

std::string Errno() { return std::strerror(errno); }

// The temporary file that a signal removes: its folder and name, set only
// while active is 1.
int SignalFolder = -1;
char SignalName[NAME_MAX + 1];
volatile sig_atomic_t SignalActive = 0;

void OnSignal(int signal_number) {
  if (SignalActive) ::unlinkat(SignalFolder, SignalName, 0);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Replaceable(mode_t type) { return type == 0 || type == S_IFREG || type == S_IFLNK; }

}  // namespace

OutputFolder::~OutputFolder() {
  if (Descriptor >= 0) ::close(Descriptor);
}

TemporaryFile::~TemporaryFile() {
  if (Descriptor >= 0) ::close(Descriptor);
  if (Folder != nullptr) {
    ::unlinkat(Folder->Descriptor, Name.c_str(), 0);
    SignalActive = 0;
  }
}

bool OpenOutputFolder(const std::string& path, bool create, OutputFolder& folder, std::string& error) {
  folder.Path = path;
  if (create && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    error = "cannot make the folder " + path + ": " + Errno();
    return false;
  }
  folder.Descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.Descriptor < 0) {
    error = (errno == ENOTDIR ? path + " is not a folder" : "cannot open the folder " + path + ": " + Errno());
    return false;
  }
  return true;
}

bool ResolveArchiveTarget(const std::string& path, std::string& folder_path, std::string& name, int& mode,
                          std::string& error) {
  std::string at = path;
  mode = -1;
  for (int links = 0;; ++links) {
    if (at.empty() || at.back() == '/') {
      error = path + " names a folder";
      return false;
    }
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        error = "cannot reach " + at + ": " + Errno();
        return false;
      }
      break;  // a new file
    }
    if (S_ISREG(info.st_mode)) {
      mode = int(info.st_mode & 07777);
      break;
    }
    if (!S_ISLNK(info.st_mode)) {
      error = "will not replace " + at + ", " + EntryTypeText(info.st_mode & S_IFMT) +
              ": an archive is written only as a regular file";
      return false;
    }
    if (links == 40) {
      error = "cannot reach " + path + ": too many levels of links";
      return false;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(at.c_str(), target, sizeof target - 1);
    if (length < 0) {
      error = "cannot read the link " + at + ": " + Errno();
      return false;
    }
    const std::string next(target, size_t(length));
    at = next.front() == '/' ? next : FolderOf(at) + "/" + next;
  }
  folder_path = FolderOf(at);
  name = BaseOf(at);
  return true;
}

bool CreateTemporary(const OutputFolder& folder, const std::string& for_name, int mode, TemporaryFile& file,
                     std::string& error) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + for_name.substr(0, 200) + ".";
    for (int i = 0; i < 8; ++i) name += Letters[random() % (sizeof Letters - 1)];
    // No signal comes between the file's creation and its noting for the
    // signal handler.
    sigset_t stopping, before;
    sigemptyset(&stopping);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal_number);
    ::sigprocmask(SIG_BLOCK, &stopping, &before);
    const int fd =
        ::openat(folder.Descriptor, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int open_error = errno;
    if (fd >= 0) {
      SignalFolder = folder.Descriptor;
      std::snprintf(SignalName, sizeof SignalName, "%s", name.c_str());
      SignalActive = 1;
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0 && open_error == EEXIST) continue;
    if (fd < 0) {
      error = "cannot create a file in " + folder.Path + ": " + std::strerror(open_error);
      return false;
    }
    file.Folder = &folder;
    file.Name = name;
    file.Descriptor = fd;
    if (mode >= 0 && ::fchmod(fd, mode_t(mode)) != 0) {
      error = "cannot set the permissions of a file in " + folder.Path + ": " + Errno();
      return false;
    }
    return true;
  }
  error = "cannot find a free temporary name in " + folder.Path;
  return false;
}

bool Commit(TemporaryFile& file, const std::string& name, Existing existing, std::string& error) {
  const std::string shown = file.Folder->Path + "/" + name;
  if (::fsync(file.Descriptor) != 0 || ::close(file.Descriptor) != 0) {
    file.Descriptor = -1;
    error = "cannot write " + shown + ": " + Errno();
    return false;
  }
  file.Descriptor = -1;
  const int dir = file.Folder->Descriptor;
  const mode_t type = EntryType(*file.Folder, name);
  if (existing == Existing::Keep && type != 0) {
    error = shown + " exists (--force replaces it)";
    return false;
  }
  if (!Replaceable(type)) {
    error = "will not replace " + shown + ", " + EntryTypeText(type);
    return false;
  }
  int renamed;
  bool linked = false;
  if (existing == Existing::Keep) {
    // Never over a name that appeared meanwhile; where the file system
    // cannot rename without replacing, a hard link does the same.
    renamed = ::renameat2(dir, file.Name.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      renamed = ::linkat(dir, file.Name.c_str(), dir, name.c_str(), 0);
      linked = renamed == 0;
    }
  } else {
    renamed = ::renameat(dir, file.Name.c_str(), dir, name.c_str());
  }
  if (renamed != 0) {
    error = (errno == EEXIST ? shown + " exists (--force replaces it)" : "cannot write " + shown + ": " + Errno());
    return false;
  }
  SignalActive = 0;
  if (linked) ::unlinkat(dir, file.Name.c_str(), 0);
  ::fsync(dir);  // the new name on the disk too; a folder that cannot is no error
  file.Folder = nullptr;
  return true;
}

mode_t EntryType(const OutputFolder& folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder.Descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return info.st_mode & S_IFMT;
}

const char* EntryTypeText(mode_t type) {
  switch (type) {
    case S_IFREG: return "a file";
    case S_IFDIR: return "a folder";
    case S_IFLNK: return "a link";
    case S_IFCHR:
    case S_IFBLK: return "a device";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
  }
  return "not a file";
}

void RemoveTemporaryOnSignals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored from the start (nohup, a background job) stays so.
    if (::signal(signal_number, OnSignal) == SIG_IGN) ::signal(signal_number, SIG_IGN);
  }
}
