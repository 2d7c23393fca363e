// The DOS path resolver and its mapping onto host folders, on arbitrary
// paths.
//
// The machine: drive A with two diskettes (the second one empty), drive C
// and drive D as host folders beside a folder "outside" that no DOS path
// may reach. Drive C holds folders in mixed case, a link to "outside" and a
// link to a file there, and links to a file of its own.
//
// Input: byte 0 picks the current drive; the rest is cut at NUL bytes into
// up to two change-directory paths and the path to resolve.
//
// Checked: a resolved path has a drive letter and only valid, upper-case
// 8.3 components (no ".", "..", separators or empty ones); its host path
// lies inside the drive's folder, without "." or ".." parts, and every
// folder on the way, links followed, stays inside the drive's folder; the
// current directories stay inside their drives as well; a file that opens
// is one inside its drive's folder, links followed.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/dos.h"
#include "console/leaf/dos_name.h"
#include "console/pc/dos/dos_machine.h"
#include "console/pc/dos/dos_path.h"
#include "fuzz_scratch.h"

namespace {

constexpr const char* Target = "dos_path";

struct Layout {
  std::string A, C, D, Outside;
};

std::string Real(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

const Layout& Machine() {
  static Layout layout = [] {
    const std::string& base = fuzz::Scratch();
    Layout l{base + "/a", base + "/c", base + "/d", base + "/outside"};
    for (const std::string& folder : {l.A, l.C + "/TN/Sub", l.C + "/mixed.Case/deeper", l.D, l.Outside + "/TN"}) {
      std::filesystem::create_directories(folder);
    }
    fuzz::WriteBytes(l.C + "/readme.txt", "x", 1);
    fuzz::WriteBytes(l.Outside + "/SECRET", "x", 1);
    std::filesystem::create_directory_symlink(l.Outside, l.C + "/OUT");
    std::filesystem::create_directory_symlink("../../outside", l.C + "/TN/UP");
    std::filesystem::create_symlink(l.Outside + "/SECRET", l.C + "/SECRET");
    std::filesystem::create_symlink("readme.txt", l.C + "/INSIDE.TXT");
    std::filesystem::create_symlink("../readme.txt", l.C + "/TN/BACK.TXT");
    l = {Real(l.A), Real(l.C), Real(l.D), Real(l.Outside)};
    return l;
  }();
  return layout;
}

bool Inside(const std::string& path, const std::string& root) {
  return path == root ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

void CheckResolved(const DosPath& path) {
  if (path.Drive < 'A' || path.Drive > 'Z') fuzz::Fail(Target, "drive is not a letter");
  for (const std::string& component : path.Components) {
    std::string name;
    if (!MakeDosName(component, name) || name != component) {
      fuzz::Fail(Target, "component \"" + component + "\" is not a DOS name");
    }
  }
}

const std::string& RootOf(char drive, const Layout& l) {
  static const std::string None;
  return drive == 'A' ? l.A : drive == 'C' ? l.C : drive == 'D' ? l.D : None;
}

// Every current directory is a folder inside its drive, links followed.
void CheckDirectories(const Layout& l) {
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    DosPath path;
    path.Drive = drive;
    path.Components = Dos.Directories[static_cast<size_t>(drive - 'A')];
    CheckResolved(path);
    const std::string& root = RootOf(drive, l);
    if (root.empty() || path.Components.empty()) continue;
    DosPath resolved;
    MediumPlace place;
    if (LocateDosPath(FormatDosPath(path), resolved, place) != DosOk) continue;  // e.g. drive A emptied
    const std::string real = Real(place.Host);
    if (!real.empty() && !Inside(real, root)) {
      fuzz::Fail(Target, "current directory " + FormatDosPath(path) + " is " + real + ", outside " + root);
    }
  }
  if (Dos.CurrentDrive != 'A' && Dos.CurrentDrive != 'C' && Dos.CurrentDrive != 'D') {
    fuzz::Fail(Target, std::string("current drive ") + Dos.CurrentDrive + " has no folder");
  }
}

void CheckHost(std::string_view dos_path, const Layout& l) {
  DosPath resolved;
  MediumPlace place;
  const uint16_t code = LocateDosPath(dos_path, resolved, place);
  const std::string& host = place.Host;
  if (code != DosOk) {
    if (code != DosPathNotFound && code != DosInvalidDrive && code != DosDriveNotReady) {
      fuzz::Fail(Target, "unexpected code " + std::to_string(code));
    }
    return;
  }
  CheckResolved(resolved);
  const std::string& root = RootOf(resolved.Drive, l);
  if (root.empty()) fuzz::Fail(Target, std::string("resolved on drive ") + resolved.Drive + " that has no folder");
  if (!Inside(host, root)) fuzz::Fail(Target, "host path " + host + " outside " + root);
  for (size_t at = root.size(); at < host.size();) {
    const size_t next = host.find('/', at + 1);
    const std::string part = host.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (part.empty() || part == "." || part == "..") fuzz::Fail(Target, "host path " + host + " has a . or .. part");
    at = next == std::string::npos ? host.size() : next;
  }
  // The folder the entry lies in, with every link on the way followed.
  if (host == root) return;
  const std::string parent = Real(host.substr(0, host.rfind('/')));
  if (!parent.empty() && !Inside(parent, root)) fuzz::Fail(Target, "host folder " + parent + " outside " + root);
}

// A file that opens lies inside the folder of the drive it opened on.
void CheckOpen(std::string_view dos_path, const Layout& l) {
  DosFile file;
  DosOpenExisting(file, dos_path);
  if (IoResult() != DosOk) return;
  const std::string real = Real("/proc/self/fd/" + std::to_string(file.Open->HostDescriptor()));
  const std::string& root = RootOf(file.Drive, l);
  if (real.empty() || root.empty() || !Inside(real, root)) {
    fuzz::Fail(Target, std::string(dos_path) + " opened " + real + ", outside " + root);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Layout& l = Machine();
  PlatformConfig config;
  config.DriveRoots[0] = {l.A, ""};
  config.DriveRoots[2] = {l.C};
  config.DriveRoots[3] = {l.D};
  const char drives[] = {'A', 'C', 'D', 'C'};
  const char drive = drives[data[0] & 3];
  config.HostWorkingDirectory = drive == 'A' ? l.A : drive == 'C' ? l.C : l.D;
  std::string error;
  if (!StartDos(config, error)) fuzz::Fail(Target, error);
  if (data[0] & 4) SwapDiskettes();  // drive A empty

  std::vector<std::string_view> parts;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  for (size_t start = 0;;) {
    const size_t nul = rest.find('\0', start);
    if (nul == std::string_view::npos || parts.size() == 2) {
      parts.push_back(rest.substr(start));
      break;
    }
    parts.push_back(rest.substr(start, nul - start));
    start = nul + 1;
  }

  // The pure resolver, on the current state.
  DosPath pure;
  if (ResolveDosPath(parts.back(), Dos.CurrentDrive, Dos.Directories, pure)) CheckResolved(pure);

  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    DosChangeDirectory(parts[i]);
    static_cast<void>(IoResult());  // the code is not what this run checks
    CheckDirectories(l);
  }
  CheckHost(parts.back(), l);
  CheckOpen(parts.back(), l);
  return 0;
}
