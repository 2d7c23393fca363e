#include "console/dos.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "console/ascii.h"
#include "console/pc/checkpoint.h"
#include "console/pc/dos_machine.h"
#include "console/pc/process_end.h"
#include "console/pc/unfinished_files.h"
#include "console/text_console.h"

namespace {

// The DOS code for a host error of an open, create or delete.
uint16_t CodeForErrno(int error, bool is_write) {
  switch (error) {
    case ENOENT: return DosFileNotFound;
    case ENOTDIR: return DosPathNotFound;
    case EMFILE: case ENFILE: return DosTooManyFiles;
    case EROFS: return DosWriteProtected;
    case EIO: return is_write ? DosWriteFault : DosReadFault;
    default: return DosAccessDenied;
  }
}

bool Fail(uint16_t code, const std::string& operation, const std::string& path) {
  SetDosError(code, operation + " " + path);
  return false;
}

// The host path of path, or false with the pending error set.
bool Resolve(std::string_view path, const char* operation, std::string& host, DosPath& resolved) {
  const uint16_t code = HostPathOf(path, host, resolved);
  if (code != DosOk) return Fail(code, operation, std::string(path));
  return true;
}

bool NotOpen(DosFile& file, const char* operation) {
  if (file.IsOpen()) return false;
  SetDosError(DosFileNotOpen, std::string(operation) + " of a file that is not open");
  return true;
}

// The read-only attribute is the host file's missing owner write bit; it is
// checked here because root may write any file.
bool IsReadOnly(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

void OpenHost(DosFile& file, std::string_view path, bool create) {
  const char* operation = create ? "create" : "open";
  if (file.IsOpen()) {
    ::close(file.Descriptor);
    file.Descriptor = -1;
    ForgetUnfinishedFile(&file.Descriptor);
  }
  std::string host;
  DosPath resolved;
  if (!Resolve(path, operation, host, resolved)) return;
  const std::string name = FormatDosPath(resolved);
  struct stat info {};
  const bool exists = ::lstat(host.c_str(), &info) == 0;
  if (exists && (S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode) || IsReadOnly(info))) {
    Fail(DosAccessDenied, operation, name);
    return;
  }
  if (!exists && !create) {
    Fail(DosFileNotFound, operation, name);
    return;
  }
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0);
  int64_t old_size = exists ? static_cast<int64_t>(info.st_size) : 0;
  const int fd = ::open(host.c_str(), flags, 0666);
  if (fd < 0) {
    Fail(CodeForErrno(errno, create), operation, name);
    return;
  }
  file.Descriptor = fd;
  file.Drive = resolved.Drive;
  file.Name = name;
  if (create) AddUnfinishedFile(&file.Descriptor, host);
  int64_t& free_bytes = Dos.FreeBytes[DriveIndex(resolved.Drive)];
  if (create && free_bytes >= 0) free_bytes += old_size;  // emptying gives the space back
}

}  // namespace

DosFile::~DosFile() {
  if (Descriptor >= 0) ::close(Descriptor);
  ForgetUnfinishedFile(&Descriptor);
}

void DosOpenExisting(DosFile& file, std::string_view path) { OpenHost(file, path, false); }

void DosCreate(DosFile& file, std::string_view path) { OpenHost(file, path, true); }

void DosClose(DosFile& file) {
  if (NotOpen(file, "close")) return;
  const int result = ::close(file.Descriptor);
  file.Descriptor = -1;
  ForgetUnfinishedFile(&file.Descriptor);
  if (result != 0) SetDosError(CodeForErrno(errno, true), "close " + file.Name);
}

uint32_t DosRead(DosFile& file, void* buffer, uint32_t count, bool count_taken) {
  if (NotOpen(file, "read")) return 0;
  Checkpoint();
  uint32_t done = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const ssize_t got = ::read(file.Descriptor, bytes + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetDosError(CodeForErrno(errno, false), "read " + file.Name);
      return done;
    }
    if (got == 0) break;
    done += static_cast<uint32_t>(got);
  }
  if (done < count && !count_taken) SetDosError(DosShortRead, "read " + file.Name);
  return done;
}

uint32_t DosWrite(DosFile& file, const void* buffer, uint32_t count) {
  if (NotOpen(file, "write")) return 0;
  Checkpoint();
  // A limited drive takes only as many new bytes as it has free.
  int64_t& free_bytes = Dos.FreeBytes[DriveIndex(file.Drive)];
  uint32_t allowed = count;
  int64_t growth = 0;
  if (free_bytes >= 0) {
    struct stat info {};
    const off_t position = ::lseek(file.Descriptor, 0, SEEK_CUR);
    ::fstat(file.Descriptor, &info);
    const int64_t end = static_cast<int64_t>(position) + count;
    growth = end > info.st_size ? end - info.st_size : 0;
    if (growth > free_bytes) {
      const int64_t overshoot = growth - free_bytes;
      allowed = static_cast<uint32_t>(count - overshoot);
      growth = free_bytes;
    }
  }
  uint32_t done = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (done < allowed) {
    const ssize_t put = ::write(file.Descriptor, bytes + done, allowed - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno != ENOSPC) {
        SetDosError(CodeForErrno(errno, true), "write " + file.Name);
        return done;
      }
      break;
    }
    done += static_cast<uint32_t>(put);
  }
  if (free_bytes >= 0) free_bytes -= growth > done ? done : growth;
  if (done < count) SetDosError(DosShortWrite, "write " + file.Name);
  return done;
}

void DosSeek(DosFile& file, uint32_t position) {
  if (NotOpen(file, "seek")) return;
  if (::lseek(file.Descriptor, static_cast<off_t>(position), SEEK_SET) < 0) {
    SetDosError(DosAccessDenied, "seek " + file.Name);
  }
}

uint32_t DosFilePosition(DosFile& file) {
  if (NotOpen(file, "position")) return 0;
  return static_cast<uint32_t>(::lseek(file.Descriptor, 0, SEEK_CUR));
}

uint32_t DosFileSize(DosFile& file) {
  if (NotOpen(file, "size")) return 0;
  struct stat info {};
  if (::fstat(file.Descriptor, &info) != 0) {
    SetDosError(DosReadFault, "size " + file.Name);
    return 0;
  }
  return static_cast<uint32_t>(info.st_size);
}

bool DosAtEnd(DosFile& file) {
  if (NotOpen(file, "end-of-file test")) return true;
  return DosFilePosition(file) >= DosFileSize(file);
}

void DosDelete(std::string_view path) {
  std::string host;
  DosPath resolved;
  if (!Resolve(path, "delete", host, resolved)) return;
  const std::string name = FormatDosPath(resolved);
  struct stat info {};
  if (::lstat(host.c_str(), &info) != 0) {
    Fail(DosFileNotFound, "delete", name);
    return;
  }
  if (!S_ISREG(info.st_mode) || IsReadOnly(info)) {
    Fail(DosAccessDenied, "delete", name);
    return;
  }
  if (::unlink(host.c_str()) != 0) {
    Fail(CodeForErrno(errno, true), "delete", name);
    return;
  }
  int64_t& free_bytes = Dos.FreeBytes[DriveIndex(resolved.Drive)];
  if (free_bytes >= 0) free_bytes += info.st_size;
}

void DosMakeDirectory(std::string_view path) {
  std::string host;
  DosPath resolved;
  if (!Resolve(path, "make directory", host, resolved)) return;
  const std::string name = FormatDosPath(resolved);
  if (resolved.Components.empty()) {
    Fail(DosAccessDenied, "make directory", name);  // the root exists already
    return;
  }
  if (::mkdir(host.c_str(), 0777) != 0) {
    Fail(errno == ENOENT ? DosPathNotFound : CodeForErrno(errno, true), "make directory", name);
  }
}

void DosChangeDirectory(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = AsciiUpper(path[0]);
    if (letter < 'A' || letter > 'Z' || Dos.Roots[DriveIndex(letter)].empty()) {
      Fail(DosInvalidDrive, "change drive", std::string(path.substr(0, 2)));
      return;
    }
    Dos.CurrentDrive = letter;
    if (path.size() == 2) return;
  }
  std::string host;
  DosPath resolved;
  if (!Resolve(path, "change directory", host, resolved)) return;
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Fail(DosPathNotFound, "change directory", FormatDosPath(resolved));
    return;
  }
  Dos.Directories[DriveIndex(resolved.Drive)] = resolved.Components;
}

std::string DosCurrentDirectory() {
  DosPath path;
  path.Drive = Dos.CurrentDrive;
  path.Components = Dos.Directories[DriveIndex(Dos.CurrentDrive)];
  return FormatDosPath(path);
}

uint16_t DosCurrentDrive() { return static_cast<uint16_t>(Dos.CurrentDrive - 'A'); }

uint16_t IoResult() {
  const uint16_t code = Dos.PendingError;
  Dos.PendingError = 0;
  Dos.PendingLocation.clear();
  return code;
}

void IoCheck() {
  if (Dos.PendingError == 0) return;
  // "Runtime error NNN at LOCATION." at the cursor, and the code as exit code.
  char number[8];
  std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(Dos.PendingError % 1000));
  const std::string line = std::string("Runtime error ") + number + " at " + Dos.PendingLocation + ".";
  WriteText(line);
  WriteLineEnd();
  std::fprintf(stderr, "tnsetup: %s\n", line.c_str());
  EndProcess(Dos.PendingError);
}

void StrictClose(DosFile& file) {
  DosClose(file);
  IoCheck();
}

bool DosSameFile(std::string_view dos_path, const DosFile& file) {
  if (!file.IsOpen()) return false;
  std::string host;
  DosPath resolved;
  if (HostPathOf(dos_path, host, resolved) != DosOk) return false;
  struct stat named {};
  struct stat open {};
  if (::stat(host.c_str(), &named) != 0 || ::fstat(file.Descriptor, &open) != 0) return false;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}
