#include "tools/tnpack/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "console/leaf/stop_signals.h"
#include "console/leaf/whole_file.h"

namespace {

std::string Errno() { return std::strerror(errno); }

// The temporary files that a stop signal removes: their folders and
// names. Changed only while the stop signals are blocked, so the handler
// never sees an entry half made; a free slot has Folder -1.
struct SignalEntry {
  int Folder = -1;
  std::string Name;
};
// Never shrinks, since a Slot is an index into it: with slots 0 and 1 in use, letting go of 0
// leaves 1 where it is, and the next file takes 0 again.
std::vector<SignalEntry> signal_entries;
std::vector<int> free_slots;

// The stop signals blocked for as long as the object lives.
class StopsBlocked {
 public:
  StopsBlocked() {
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int number : Stops()) sigaddset(&stopping, number);
    ::sigprocmask(SIG_BLOCK, &stopping, &before_);
  }
  // A stop that came in while blocked is delivered here, when the old mask returns, and the
  // handler then finds the entries complete.
  ~StopsBlocked() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  StopsBlocked(const StopsBlocked&) = delete;
  StopsBlocked& operator=(const StopsBlocked&) = delete;

  static const std::vector<int>& Stops() {
    static const std::vector<int> Stops = StopSignals();
    return Stops;
  }

 private:
  sigset_t before_;
};

// Called with the stop signals blocked.
int NoteForSignals(int folder, const std::string& name) {
  int slot;
  if (free_slots.empty()) {
    slot = int(signal_entries.size());
    // Growing may move the entries to new memory, which a handler walking them at that moment
    // would not survive; hence the blocked signals.
    signal_entries.emplace_back();
  } else {
    slot = free_slots.back();
    free_slots.pop_back();
  }
  signal_entries[size_t(slot)].Name = name;
  signal_entries[size_t(slot)].Folder = folder;
  return slot;
}

// The handler reads only the entries' folders and names, so an entry is
// let go of without blocking; its slot is reused with the signals blocked.
void ForgetForSignals(int& slot) {
  // A negative slot means nothing is noted, which lets Drop run after RenameTemporary or a second
  // time.
  if (slot < 0) return;
  signal_entries[size_t(slot)].Folder = -1;
  free_slots.push_back(slot);
  slot = -1;
}

// unlinkat, signal and raise may be called from a signal handler. The signal raised is itself
// blocked while the handler runs, so it takes effect on return, with the default action: the
// process ends by the signal, and its parent sees that.
void OnSignal(int signal_number) {
  for (const SignalEntry& entry : signal_entries) {
    if (entry.Folder >= 0) ::unlinkat(entry.Folder, entry.Name.c_str(), 0);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// "out/a.arc" gives "out", "a.arc" gives "." and "/a.arc" gives "/", so the result is never empty.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool Replaceable(mode_t type) { return type == 0 || type == S_IFREG || type == S_IFLNK; }

constexpr char NameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr char TemporaryMark[] = ".tnpack-";
constexpr size_t RandomLetters = 8;

// One of tnpack's temporary names: "." + a name + ".tnpack-" + 8 letters.
bool IsTemporaryName(const char* name) {
  const size_t length = std::strlen(name);
  const size_t tail = sizeof TemporaryMark - 1 + RandomLetters;
  if (name[0] != '.' || length < 1 + tail) return false;
  const char* mark = name + length - tail;
  if (std::strncmp(mark, TemporaryMark, sizeof TemporaryMark - 1) != 0) return false;
  for (const char* c = mark + sizeof TemporaryMark - 1; *c != '\0'; ++c) {
    if (std::strchr(NameLetters, *c) == nullptr) return false;
  }
  return true;
}

// Removes the temporary files of tnpack runs that were killed (SIGKILL, a
// power loss) before they could: called while this run holds the folder's
// lock alone, so no other tnpack is writing in it.
void RemoveLeftovers(int folder) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(entries)) {
    struct stat info {};
    if (IsTemporaryName(entry->d_name) && ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      leftovers.emplace_back(entry->d_name);
    }
  }
  ::closedir(entries);
  for (const std::string& name : leftovers) ::unlinkat(folder, name.c_str(), 0);
}

// Before the first temporary file in a folder: the folder's lock taken
// shared for as long as it is open, and, when no other tnpack holds it,
// the leftovers of killed runs removed first. Where the file system has no
// such locks, nothing is removed.
void ClaimForTemporaries(const OutputFolder& folder) {
  if (folder.Claimed) return;
  folder.Claimed = true;
  if (::flock(folder.Descriptor, LOCK_EX | LOCK_NB) == 0) RemoveLeftovers(folder.Descriptor);
  // A run that finds the lock taken waits only while another clears.
  while (::flock(folder.Descriptor, LOCK_SH) != 0 && errno == EINTR) {
  }
}

bool NoteDevice(OutputFolder& folder, std::string& error) {
  struct stat info {};
  if (::fstat(folder.Descriptor, &info) != 0) {
    error = "cannot read the folder " + folder.Path + ": " + Errno();
    return false;
  }
  folder.Device = info.st_dev;
  return true;
}

}  // namespace

OutputFolder::~OutputFolder() {
  if (Descriptor >= 0) ::close(Descriptor);
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept { *this = std::move(other); }

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    Drop();
    // The source is left with no folder, descriptor or slot, so its destructor neither closes nor
    // unlinks what now belongs here.
    Folder = std::exchange(other.Folder, nullptr);
    Name = std::move(other.Name);
    Descriptor = std::exchange(other.Descriptor, -1);
    Slot = std::exchange(other.Slot, -1);
  }
  return *this;
}

TemporaryFile::~TemporaryFile() { Drop(); }

void TemporaryFile::Drop() {
  if (Descriptor >= 0) ::close(Descriptor);
  Descriptor = -1;
  // A Folder still set means that the temporary name is still to be removed; RenameTemporary
  // clears it after success. The slot is given up only after the unlink, so a stop in between
  // still has the file covered.
  if (Folder != nullptr) ::unlinkat(Folder->Descriptor, Name.c_str(), 0);
  Folder = nullptr;
  ForgetForSignals(Slot);
}

bool OpenOutputFolder(const std::string& path, bool create, OutputFolder& folder, std::string& error) {
  bool made = false;
  return OpenOutputFolder(path, create, made, folder, error);
}

void FlushParentFolder(const std::string& path) {
  // Trailing slashes go first, or FolderOf would return the folder itself: "out/sub/" becomes
  // "out/sub", whose parent is "out".
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const int fd = ::open(FolderOf(parent).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool OpenOutputFolder(const std::string& path, bool create, bool& made, OutputFolder& folder, std::string& error) {
  folder.Path = path;
  made = create && ::mkdir(path.c_str(), 0777) == 0;
  if (create && !made && errno != EEXIST) {
    error = "cannot make the folder " + path + ": " + Errno();
    return false;
  }
  folder.Descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.Descriptor < 0) {
    error = (errno == ENOTDIR ? path + " is not a folder" : "cannot open the folder " + path + ": " + Errno());
    return false;
  }
  return NoteDevice(folder, error);
}

bool OpenSubfolder(const OutputFolder& parent, const std::string& name, bool& made, OutputFolder& folder,
                   std::string& error) {
  folder.Path = parent.Path + "/" + name;
  made = ::mkdirat(parent.Descriptor, name.c_str(), 0777) == 0;
  if (!made && errno != EEXIST) {
    error = "cannot make the folder " + folder.Path + ": " + Errno();
    return false;
  }
  // mkdirat reports EEXIST for an entry of whatever type, so O_DIRECTORY and O_NOFOLLOW do the
  // real check in the same step as the opening; EntryType below only picks the message.
  folder.Descriptor = ::openat(parent.Descriptor, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder.Descriptor < 0) {
    const mode_t type = EntryType(parent, name);
    error = type == S_IFLNK   ? "will not write through the link " + folder.Path
            : type != S_IFDIR ? "will not write into " + folder.Path + ", " + EntryTypeText(type)
                              : "cannot open the folder " + folder.Path + ": " + Errno();
    return false;
  }
  return NoteDevice(folder, error);
}

bool ResolveArchiveTarget(const std::string& path, std::string& folder_path, std::string& name, int& mode,
                          std::string& error) {
  mode = -1;
  struct stat info {};
  if (path.empty() || path.back() == '/') {
    error = path + " names a folder";
    return false;
  }
  if (!FollowLinks(path, folder_path, name, info)) {
    error = "cannot reach " + path + ": " + Errno();
    return false;
  }
  if (info.st_mode != 0 && !S_ISREG(info.st_mode)) {
    error = "will not replace " + folder_path + "/" + name + ", " + EntryTypeText(info.st_mode & S_IFMT) +
            ": an archive is written only as a regular file";
    return false;
  }
  if (S_ISREG(info.st_mode)) mode = static_cast<int>(info.st_mode & 07777);
  return true;
}

bool CreateTemporary(const OutputFolder& folder, const std::string& for_name, int mode, TemporaryFile& file,
                     std::string& error) {
  static std::mt19937_64 random{std::random_device{}()};
  ClaimForTemporaries(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + for_name.substr(0, 200) + TemporaryMark;
    for (size_t i = 0; i < RandomLetters; ++i) name += NameLetters[random() % (sizeof NameLetters - 1)];
    // No signal comes between the file's creation and its noting for the
    // signal handler.
    int fd, open_error, slot = -1;
    {
      const StopsBlocked blocked;
      fd = ::openat(folder.Descriptor, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      open_error = errno;
      if (fd >= 0) slot = NoteForSignals(folder.Descriptor, name);
    }
    if (fd < 0 && open_error == EEXIST) continue;
    if (fd < 0) {
      error = "cannot create a file in " + folder.Path + ": " + std::strerror(open_error);
      return false;
    }
    file.Folder = &folder;
    file.Name = name;
    file.Descriptor = fd;
    file.Slot = slot;
    if (mode >= 0 && ::fchmod(fd, mode_t(mode)) != 0) {
      error = "cannot set the permissions of a file in " + folder.Path + ": " + Errno();
      return false;
    }
    return true;
  }
  error = "cannot find a free temporary name in " + folder.Path;
  return false;
}

bool CloseTemporary(TemporaryFile& file, const std::string& shown, std::string& error) {
  const int closed = ::close(file.Descriptor);
  // Cleared whatever close returned, so that Drop cannot close a number that may by then belong to
  // another file.
  file.Descriptor = -1;
  if (closed != 0) {
    error = "cannot write " + shown + ": " + Errno();
    return false;
  }
  return true;
}

namespace {

// The temporary file at name, with the flushes steps asks for; steps'
// Replace comes from existing.
bool Place(TemporaryFile& file, const std::string& name, Existing existing, CommitSteps steps, std::string& error) {
  const std::string shown = file.Folder->Path + "/" + name;
  // Keep needs no look first: the rename itself refuses an existing name.
  const mode_t type = existing == Existing::Keep ? 0 : EntryType(*file.Folder, name);
  if (!Replaceable(type)) {
    error = "will not replace " + shown + ", " + EntryTypeText(type);
    return false;
  }
  steps.Replace = existing == Existing::Replace;
  if (!CommitFile(file.Folder->Descriptor, file.Descriptor, file.Name, name, steps)) {
    error = (errno == EEXIST ? shown + " exists (--force replaces it)" : "cannot write " + shown + ": " + Errno());
    return false;
  }
  ForgetForSignals(file.Slot);
  file.Folder = nullptr;
  return true;
}

}  // namespace

bool RenameTemporary(TemporaryFile& file, const std::string& name, Existing existing, std::string& error) {
  return Place(file, name, existing, CommitSteps{.FlushFile = false, .FlushFolder = false}, error);
}

bool Commit(TemporaryFile& file, const std::string& name, Existing existing, std::string& error) {
  return Place(file, name, existing, CommitSteps{}, error);
}

mode_t EntryType(const OutputFolder& folder, const std::string& name) {
  struct stat info {};
  // A lookup failing for another reason gives 0 as well; RenameTemporary then goes on, and the
  // rename reports the error.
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
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // The handler walks the list of files: no other stop comes in meanwhile.
  for (const int number : StopsBlocked::Stops()) sigaddset(&action.sa_mask, number);
  for (const int number : StopsBlocked::Stops()) {
    struct sigaction before {};
    // A signal ignored from the start (nohup, a background job) stays so.
    if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}
