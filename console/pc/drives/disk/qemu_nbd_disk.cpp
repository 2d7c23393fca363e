#include "console/pc/drives/disk/qemu_nbd_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <libnbd.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "console/pc/drives/disk/raw_disk_bytes.h"

namespace {

constexpr int StartSeconds = 20;  // for QEMU to open the image and listen
constexpr std::size_t MostRequest = 4 * 1024 * 1024;

// A folder of the run's own for the socket, where only this user may look.
std::string PrivateFolder() {
  std::string base = "/tmp";
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/' && ::access(value, W_OK | X_OK) == 0) {
      base = value;
      break;
    }
  }
  std::string folder = base + "/tnsetup-nbd-XXXXXX";
  return ::mkdtemp(folder.data()) != nullptr ? folder : "";
}

// The server's complaint, as one line.
std::string Complaint(const std::string& log_path) {
  std::ifstream in(log_path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.find("lock") != std::string::npos && text.find("Failed to get") != std::string::npos) {
    return "is in use by another program, which holds a lock on it";
  }
  std::string line = text.substr(0, text.find('\n'));
  if (line.rfind("qemu-nbd: ", 0) == 0) line = line.substr(10);
  return "cannot be opened by QEMU's qemu-nbd" + (line.empty() ? std::string() : ": " + line);
}

// The server holds the file open on fd, the same device and inode.
bool ServerHolds(pid_t server, int fd) {
  struct stat ours {};
  if (::fstat(fd, &ours) != 0) return false;
  const std::string folder = "/proc/" + std::to_string(server) + "/fd";
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(listing)) {
    struct stat theirs {};
    if (entry->d_name[0] != '.' && ::stat((folder + "/" + entry->d_name).c_str(), &theirs) == 0 &&
        theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino) {
      found = true;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

// How often the watcher looks, and how long a server may take to go once
// it has been asked to (its writes flushed), before it is killed.
constexpr int WatchMilliseconds = 100;
constexpr int TermTries = 100;

// The server's start, all made before the fork: after it, the child calls
// only what is safe between fork and exec.
struct ServerStart {
  const char* Program;
  std::vector<char*> Argv;
  int Log;     // its standard error
  int Watch;   // the read end of a pipe that only tnsetup writes
  int Report;  // where the watcher tells the server's process id
};

[[noreturn]] void ExecServer(const ServerStart& start) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(number, SIG_DFL);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(start.Log, 2);
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  ::execv(start.Program, start.Argv.data());
  ::_exit(127);
}

// Asks the server to go until it has, SIGTERM again and again: a SIGTERM
// that comes while qemu-nbd is still starting is lost, and a server whose
// client never came would serve on for good. Killed if it does not go.
[[noreturn]] void EndServer(pid_t server) {
  int status = 0;
  for (int tries = 0; tries < TermTries; ++tries) {
    ::kill(server, SIGTERM);
    const struct timespec pause { 0, WatchMilliseconds * 1000000L };
    ::nanosleep(&pause, nullptr);
    if (::waitpid(server, &status, WNOHANG) == server) ::_exit(0);
  }
  ::kill(server, SIGKILL);
  ::waitpid(server, &status, 0);
  ::_exit(0);
}

// The child of tnsetup: a watcher, in a process group of its own with the
// server (the terminal's Ctrl+C is tnsetup's to handle, which still needs
// the server to put the run's writes in place), that starts qemu-nbd and
// ends with it — and ends it when tnsetup goes, however it goes: the
// watch pipe then reads as ended.
[[noreturn]] void WatchServer(const ServerStart& start) {
  ::setpgid(0, 0);
  // None of tnsetup's handlers or blocked signals here, and a report that
  // finds tnsetup gone no end of the watcher (SIGPIPE): the server must
  // still be ended.
  for (int number = 1; number <= SIGRTMAX; ++number) ::signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != start.Log && fd != start.Watch && fd != start.Report) ::close(fd);
  }
  const pid_t server = ::fork();
  if (server == 0) ExecServer(start);
  (void)!::write(start.Report, &server, sizeof server);
  ::close(start.Report);
  if (server < 0) ::_exit(127);
  for (;;) {
    int status = 0;
    if (::waitpid(server, &status, WNOHANG) == server) ::_exit(0);
    struct pollfd watch {
      start.Watch, POLLIN, 0
    };
    if (::poll(&watch, 1, WatchMilliseconds) > 0) {
      char byte;
      if (::read(start.Watch, &byte, 1) <= 0) EndServer(server);
    }
  }
}

}  // namespace

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::unique_ptr<QemuNbdDisk> QemuNbdDisk::Open(int fd, const std::string& path, const std::string& driver,
                                               const std::string& name, bool writable, std::string& error) {
  const std::string program = FindProgram("qemu-nbd");
  if (program.empty()) {
    error = "is " + name + ", which tnsetup reads through QEMU's qemu-nbd: install the package qemu-utils";
    return nullptr;
  }
  const std::string folder = PrivateFolder();
  if (folder.empty()) {
    error = std::string("cannot be served by qemu-nbd: no folder for its socket: ") + std::strerror(errno);
    return nullptr;
  }
  const std::string socket = folder + "/nbd.sock", log_path = folder + "/qemu-nbd.log";
  const auto clean = [&] {
    ::unlink(socket.c_str());
    ::unlink(log_path.c_str());
    ::rmdir(folder.c_str());
  };
  const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> args = {"qemu-nbd", "--socket=" + socket, "--format=" + driver, "--cache=writeback",
                                   "--shared=1"};
  if (!writable) args.emplace_back("--read-only");
  args.push_back(path);
  std::unique_ptr<QemuNbdDisk> disk(new QemuNbdDisk());
  disk->writable_ = writable;
  int watch[2], report[2];
  if (::pipe2(watch, O_CLOEXEC) != 0) {
    error = std::string("cannot be served by qemu-nbd: ") + std::strerror(errno);
    if (log >= 0) ::close(log);
    clean();
    return nullptr;
  }
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("cannot be served by qemu-nbd: ") + std::strerror(errno);
    ::close(watch[0]);
    ::close(watch[1]);
    if (log >= 0) ::close(log);
    clean();
    return nullptr;
  }
  ServerStart start{program.c_str(), {}, log, watch[0], report[1]};
  for (std::string& arg : args) start.Argv.push_back(arg.data());
  start.Argv.push_back(nullptr);
  disk->watcher_ = ::fork();
  if (disk->watcher_ == 0) WatchServer(start);
  ::close(watch[0]);
  ::close(report[1]);
  if (log >= 0) ::close(log);
  disk->watch_ = watch[1];
  pid_t server = -1;
  const bool told = disk->watcher_ > 0 && ::read(report[0], &server, sizeof server) == sizeof server;
  ::close(report[0]);
  if (!told || server <= 0) {
    error = std::string("cannot be served by qemu-nbd: ") + std::strerror(errno);
    clean();
    return nullptr;
  }
  disk->server_ = server;
  // The server listens once it has opened the image.
  for (int waited = 0;; waited += 5) {
    int status = 0;
    if (::waitpid(disk->watcher_, &status, WNOHANG) == disk->watcher_) {
      disk->watcher_ = -1;
      error = Complaint(log_path);
      clean();
      return nullptr;
    }
    nbd_handle* nbd = nbd_create();
    if (nbd != nullptr && nbd_connect_unix(nbd, socket.c_str()) == 0) {
      disk->nbd_ = nbd;
      break;
    }
    if (nbd != nullptr) nbd_close(nbd);
    if (waited > StartSeconds * 1000) {
      error = "cannot be served by qemu-nbd: it did not start listening";
      clean();
      return nullptr;
    }
    ::usleep(5000);
  }
  clean();
  const int64_t size = nbd_get_size(disk->nbd_);
  const int64_t most = nbd_get_block_size(disk->nbd_, LIBNBD_SIZE_MAXIMUM);
  const int64_t least = nbd_get_block_size(disk->nbd_, LIBNBD_SIZE_MINIMUM);
  disk->alignment_ = least > 0 && least <= 65536 ? static_cast<uint64_t>(least) : 1;
  disk->size_ = size > 0 ? static_cast<uint64_t>(size) : 0;
  disk->most_request_ = most > 0 ? std::min(MostRequest, static_cast<std::size_t>(most)) : MostRequest;
  if (size < 0 || (writable && nbd_is_read_only(disk->nbd_) == 1)) {
    error = "cannot be served by qemu-nbd: " + std::string(nbd_get_error() != nullptr ? nbd_get_error() : "");
    return nullptr;
  }
  // The image QEMU opened must be the file the caller locked.
  if (!ServerHolds(disk->server_, fd)) {
    error = "was replaced by another file while qemu-nbd opened it";
    return nullptr;
  }
  return disk;
}

QemuNbdDisk::~QemuNbdDisk() { Stop(); }

void QemuNbdDisk::Stop() {
  if (nbd_ != nullptr) {
    IgnoreStatus(SendPending());  // the disk goes: a failure here has no one to tell
    // Disconnecting ends the server, once it has flushed the image.
    nbd_shutdown(nbd_, 0);
    nbd_close(nbd_);
    nbd_ = nullptr;
  }
  if (watcher_ <= 0) return;
  // The server goes by itself once its one client has; else the watcher,
  // told by the end of its pipe, asks it to and at last kills it.
  int status = 0;
  for (int waited = 0; waited < 30000; waited += 5) {
    if (::waitpid(watcher_, &status, WNOHANG) == watcher_) {
      watcher_ = -1;
      break;
    }
    if (waited == 5000 && watch_ >= 0) {
      ::close(watch_);
      watch_ = -1;
    }
    ::usleep(5000);
  }
  if (watcher_ > 0) {
    ::kill(-watcher_, SIGKILL);
    ::waitpid(watcher_, &status, 0);
    watcher_ = -1;
  }
  if (watch_ >= 0) ::close(watch_);
  watch_ = -1;
  server_ = -1;
}

DosStatus QemuNbdDisk::Read(uint64_t offset, void* bytes, std::size_t count) {
  if (offset > size_ || count > size_ - offset) return DosDataError;
  if (const DosStatus code = SendPending(); code != DosOk) return code;
  const uint64_t begin = offset / alignment_ * alignment_;
  const uint64_t end = std::min(size_, (offset + count + alignment_ - 1) / alignment_ * alignment_);
  if (begin == offset && end == offset + count) return Transfer(offset, static_cast<uint8_t*>(bytes), count, false);
  // The server takes whole blocks of its minimum size alone.
  std::vector<uint8_t> whole(end - begin);
  if (const DosStatus code = Transfer(begin, whole.data(), whole.size(), false); code != DosOk) return code;
  std::memcpy(bytes, whole.data() + (offset - begin), count);
  return DosOk;
}

DosStatus QemuNbdDisk::Write(uint64_t offset, const void* bytes, std::size_t count) {
  if (offset > size_ || count > size_ - offset) return DosDataError;
  if (!writable_) return DosWriteProtected;
  const auto* in = static_cast<const uint8_t*>(bytes);
  const uint64_t begin = offset / alignment_ * alignment_;
  const uint64_t end = std::min(size_, (offset + count + alignment_ - 1) / alignment_ * alignment_);
  if (begin == offset && end == offset + count) {
    // Writes that follow each other go as one request: a journal put in
    // place and a file written sector by sector would otherwise be one
    // round trip to the server a sector.
    if (!pending_.empty() && offset == pending_at_ + pending_.size() && pending_.size() + count <= most_request_) {
      pending_.insert(pending_.end(), in, in + count);
      return DosOk;
    }
    if (const DosStatus code = SendPending(); code != DosOk) return code;
    if (count >= most_request_) return Transfer(offset, const_cast<uint8_t*>(in), count, true);
    pending_at_ = offset;
    pending_.assign(in, in + count);
    return DosOk;
  }
  std::vector<uint8_t> whole(end - begin);
  if (const DosStatus code = Read(begin, whole.data(), whole.size()); code != DosOk) return code;
  std::memcpy(whole.data() + (offset - begin), bytes, count);
  return Transfer(begin, whole.data(), whole.size(), true);
}

DosStatus QemuNbdDisk::SendPending() {
  if (pending_.empty()) return DosOk;
  const DosStatus code = Transfer(pending_at_, pending_.data(), pending_.size(), true);
  pending_.clear();
  return code;
}

// Reads or writes in requests the server takes.
DosStatus QemuNbdDisk::Transfer(uint64_t offset, uint8_t* bytes, std::size_t count, bool write) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t part = std::min(count - done, most_request_);
    const int result = write ? nbd_pwrite(nbd_, bytes + done, part, offset + done, 0)
                             : nbd_pread(nbd_, bytes + done, part, offset + done, 0);
    if (result != 0) return write ? WriteFailure(nbd_get_errno()) : ReadFailure(nbd_get_errno());
    done += part;
  }
  return DosOk;
}

DosStatus QemuNbdDisk::Flush() {
  if (!writable_) return DosOk;
  if (const DosStatus code = SendPending(); code != DosOk) return code;
  return nbd_flush(nbd_, 0) == 0 ? DosOk : DosWriteFault;
}
