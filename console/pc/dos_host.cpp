#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cstring>

#include "console/ascii.h"
#include "console/pc/dos_machine.h"

DosMachine Dos;

namespace {

bool IsDiskette(char letter) { return letter == 'A' || letter == 'B'; }

// The medium in the drive now, or nullptr when the drive does not exist.
const DosMedium* MediumIn(char letter) {
  const auto& media = Dos.Media[DriveIndex(letter)];
  if (media.empty()) return nullptr;
  return &media[Dos.Diskette[DriveIndex(letter)] % media.size()];
}

// The host folder in the drive now, or empty when there is none.
std::string RootOf(char letter) {
  const DosMedium* medium = MediumIn(letter);
  return medium == nullptr ? std::string() : medium->Folder;
}

// A folder on a host file system mounted read-only is a write-protected
// medium.
bool OnReadOnlyFileSystem(const std::string& folder) {
  struct statvfs info {};
  return !folder.empty() && ::statvfs(folder.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

std::vector<DosMedium> MediaOf(const std::vector<std::string>& folders) {
  std::vector<DosMedium> media;
  for (const std::string& folder : folders) media.push_back({folder, OnReadOnlyFileSystem(folder)});
  return media;
}

// The entry of folder whose name, upper-cased, is name; empty when none.
std::string FindEntry(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    if (AsciiUpper(entry->d_name) == name && std::strcmp(entry->d_name, ".") != 0 &&
        std::strcmp(entry->d_name, "..") != 0) {
      found = entry->d_name;
      if (found == name) break;  // an exact match wins over a case variant
    }
  }
  ::closedir(dir);
  return found;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

bool Inside(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root.back() == '/' || path[root.size()] == '/'));
}

// DOS components of host folder path below root, upper-cased.
std::vector<std::string> ComponentsBelow(const std::string& root, const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = root.size();
  while (at < path.size()) {
    if (path[at] == '/') {
      ++at;
      continue;
    }
    const std::size_t slash = path.find('/', at);
    const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    std::string dos_name;
    parts.push_back(MakeDosName(part, dos_name) ? dos_name : AsciiUpper(part));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return parts;
}

}  // namespace

void StartDos(const PlatformConfig& config) {
  Dos = DosMachine{};
  for (std::size_t drive = 0; drive < Dos.Media.size(); ++drive) {
    Dos.Media[drive] = MediaOf(config.DriveRoots[drive]);
  }
  Dos.FreeBytes = config.FreeBytes;
  Dos.MonoVideo = config.MonoVideo;
  const std::string cwd = RealPath(config.HostWorkingDirectory);
  // The current drive is the one whose folder holds the working directory
  // (the deepest, when folders nest); with none, drive C.
  char best = 0;
  std::size_t best_length = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string root = RealPath(RootOf(letter));
    if (!root.empty() && Inside(cwd, root) && (best == 0 || root.size() > best_length)) {
      best = letter;
      best_length = root.size();
    }
  }
  if (best == 0) {
    if (Dos.Media[DriveIndex('C')].empty()) Dos.Media[DriveIndex('C')] = MediaOf({config.HostWorkingDirectory});
    best = 'C';
    const std::string root = RealPath(RootOf('C'));
    if (!Inside(cwd, root)) return;
  }
  Dos.CurrentDrive = best;
  const std::string root = RealPath(RootOf(best));
  Dos.Directories[DriveIndex(best)] = ComponentsBelow(root, cwd);
}

void SetDosError(uint16_t code, std::string location) {
  Dos.PendingError = code;
  Dos.PendingLocation = std::move(location);
}

uint16_t HostPathOf(std::string_view dos_path, std::string& host_path, DosPath& resolved) {
  if (!ResolveDosPath(dos_path, Dos.CurrentDrive, Dos.Directories, resolved)) {
    // A drive that is not a letter, or a name DOS refuses.
    return dos_path.size() >= 2 && dos_path[1] == ':' && !std::isalpha(static_cast<unsigned char>(dos_path[0]))
               ? DosInvalidDrive
               : DosPathNotFound;
  }
  const std::string root_text = RootOf(resolved.Drive);
  if (root_text.empty()) {
    if (IsDiskette(resolved.Drive)) return DosDriveNotReady;
    return DosInvalidDrive;
  }
  const std::string root = RealPath(root_text);
  if (root.empty()) return IsDiskette(resolved.Drive) ? DosDriveNotReady : DosInvalidDrive;
  std::string folder = root;
  for (std::size_t i = 0; i < resolved.Components.size(); ++i) {
    const std::string& name = resolved.Components[i];
    const bool last = i + 1 == resolved.Components.size();
    const std::string entry = FindEntry(folder, name);
    std::string next = folder + (folder.back() == '/' ? "" : "/") + (entry.empty() ? name : entry);
    if (!last) {
      struct stat info {};
      if (entry.empty() || ::stat(next.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return DosPathNotFound;
      // A host link inside the drive must not lead out of it.
      const std::string real = RealPath(next);
      if (real.empty() || !Inside(real, root)) return DosPathNotFound;
      next = real;
    }
    // Nor may a folder that a host link at the end of the path leads to.
    struct stat info {};
    if (last && !entry.empty() && ::stat(next.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        !Inside(RealPath(next), root)) {
      return DosPathNotFound;
    }
    folder = next;
  }
  host_path = folder;
  return DosOk;
}

bool MediumWriteProtected(char letter) {
  const DosMedium* medium = MediumIn(letter);
  return medium != nullptr && medium->WriteProtected;
}

std::string LinkTargetInsideDrive(char letter, const std::string& host_path) {
  const std::string root = RealPath(RootOf(letter));
  const std::string target = RealPath(host_path);
  if (root.empty() || target.empty() || !Inside(target, root)) return {};
  return target;
}

uint16_t EquipmentWord() {
  uint16_t word = 0;
  int diskettes = 0;
  if (!Dos.Media[0].empty()) diskettes = 1;
  if (!Dos.Media[1].empty()) diskettes = 2;
  if (diskettes > 0) word |= 0x0001 | static_cast<uint16_t>((diskettes - 1) << 6);
  word |= Dos.MonoVideo ? 0x0030 : 0x0020;  // initial video mode: 80x25 mono or colour
  return word;
}

void SwapDiskettes() {
  for (char letter : {'A', 'B'}) {
    const std::size_t drive = DriveIndex(letter);
    if (Dos.Media[drive].size() > 1) {
      Dos.Diskette[drive] = (Dos.Diskette[drive] + 1) % Dos.Media[drive].size();
      Dos.Directories[drive].clear();  // a new diskette starts at its root
    }
  }
}
