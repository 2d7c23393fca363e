#include "console/pc/drives/disk/qemu_nbd_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <libnbd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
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

// In the child, before exec: ends with tnsetup, in a process group of its
// own (the terminal's Ctrl+C is tnsetup's to handle, which still needs the
// server to put the run's writes in place), nothing of tnsetup's open.
[[noreturn]] void StartServer(pid_t parent, int log, const std::string& program, std::vector<std::string>& args) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  ::setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(number, SIG_DFL);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(log, 2);
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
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
  const pid_t parent = ::getpid();
  disk->server_ = ::fork();
  if (disk->server_ == 0) StartServer(parent, log, program, args);
  if (log >= 0) ::close(log);
  if (disk->server_ < 0) {
    error = std::string("cannot be served by qemu-nbd: ") + std::strerror(errno);
    clean();
    return nullptr;
  }
  // The server listens once it has opened the image.
  for (int waited = 0;; waited += 5) {
    int status = 0;
    if (::waitpid(disk->server_, &status, WNOHANG) == disk->server_) {
      disk->server_ = -1;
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
  if (server_ <= 0) return;
  int status = 0;
  for (int waited = 0; waited < 10000; waited += 5) {
    if (::waitpid(server_, &status, WNOHANG) == server_) {
      server_ = -1;
      return;
    }
    if (waited == 5000) ::kill(server_, SIGTERM);
    ::usleep(5000);
  }
  ::kill(server_, SIGKILL);
  ::waitpid(server_, &status, 0);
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
