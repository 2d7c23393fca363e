#include <signal.h>

#include <cctype>
#include <set>

#include "console/leaf/ascii.h"
#include "console/leaf/dos_name.h"
#include "console/pc/dos/dos_machine.h"
#include "console/pc/dos/file_changes.h"
#include "console/pc/drives/disk/disk_image.h"
#include "console/pc/drives/disk/disk_layout.h"
#include "console/pc/drives/folder/folder_medium.h"
#include "console/pc/drives/folder/folder_paths.h"
#include "console/pc/run/process_end.h"

DosMachine Dos;

namespace {

bool IsDiskette(char letter) { return letter == 'A' || letter == 'B'; }

// The medium in the drive now, or null when the drive has none.
const std::shared_ptr<Medium>& MediumIn(const DosMachine& machine, char letter) {
  static const std::shared_ptr<Medium> None;
  const auto& media = machine.Media[DriveIndex(letter)];
  if (media.empty()) return None;
  return media[machine.Diskette[DriveIndex(letter)] % media.size()];
}

// The resolved host folder in the drive now; empty for an image or none.
std::string RealRootOf(const DosMachine& machine, char letter) {
  const std::shared_ptr<Medium>& medium = MediumIn(machine, letter);
  return medium == nullptr || medium->HostFolder().empty() ? std::string() : RealPath(medium->HostFolder());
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

// The current drive and directory where the run starts without
// TNSETUP_CURRENT: the drive whose folder holds the working directory (the
// deepest, when folders nest); with none, A:\ when drive A holds an image,
// else drive C, which is the working directory when no variable sets it.
void StartWhereTheHostIs(const PlatformConfig& config, DosMachine& machine) {
  const std::string cwd = RealPath(config.HostWorkingDirectory);
  char best = 0;
  std::size_t best_length = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string root = RealRootOf(machine, letter);
    if (!root.empty() && Inside(cwd, root) && (best == 0 || root.size() > best_length)) {
      best = letter;
      best_length = root.size();
    }
  }
  auto& hard_disk = machine.Media[DriveIndex('C')];
  if (best == 0 && hard_disk.empty()) hard_disk = {MakeFolderMedium('C', config.HostWorkingDirectory)};
  if (best == 0) {
    const std::shared_ptr<Medium>& diskette = MediumIn(machine, 'A');
    best = diskette != nullptr && diskette->HostFolder().empty() ? 'A' : 'C';
  }
  machine.CurrentDrive = best;
  const std::string root = RealRootOf(machine, best);
  if (!root.empty() && Inside(cwd, root)) machine.Directories[DriveIndex(best)] = ComponentsBelow(root, cwd);
}

// Makes TNSETUP_CURRENT (value) the current drive and directory; false
// with the message when it names no directory.
bool StartAt(const std::string& value, DosMachine& machine, std::string& error) {
  const std::string name = "TNSETUP_CURRENT: ";
  DosPath start;
  if (value.size() < 2 || value[1] != ':' || !ResolveDosPath(value, machine.CurrentDrive, machine.Directories, start)) {
    error = name + "expected a DOS drive and directory such as A:\\ or C:\\TN";
    return false;
  }
  const std::string shown = FormatDosPath(start);
  if (machine.Media[DriveIndex(start.Drive)].empty()) {
    error = name + "no drive " + start.Drive + ":";
    return false;
  }
  MediumPlace place;
  place.On = MediumIn(machine, start.Drive);
  place.Components = start.Components;
  if (place.On == nullptr) {
    error = name + "drive " + start.Drive + ": holds no diskette";
    return false;
  }
  const DosStatus code = place.On->Locate(place);
  if (code == DosDataError) {
    error = name + shown + " cannot be read: the diskette image is damaged";
    return false;
  }
  if (code != DosOk || !place.IsFolder) {
    error = name + "no such directory: " + shown;
    return false;
  }
  machine.CurrentDrive = start.Drive;
  machine.Directories[DriveIndex(start.Drive)] = start.Components;
  return true;
}

// The FAT partitions DOS gives the letters after an image's first: each
// takes its letter unless the configuration names that letter (or another
// drive has its partition already), as DOS lays logical drives after C.
void LayFollowingPartitions(const PlatformConfig& config, DosMachine& machine, char letter, const std::string& path,
                            DiskImages& images) {
  const std::vector<int> partitions = FollowingPartitions(path, images);
  std::set<int> named;  // partitions a drive entry names itself, as IMAGE#N
  for (const std::vector<std::string>& roots : config.DriveRoots) {
    for (const std::string& root : roots) {
      std::string image;
      int number = 0;
      if (SplitPartitionSuffix(root, image, number) && image == path) named.insert(number);
    }
  }
  for (std::size_t i = 0; i < partitions.size() && DriveIndex(letter) + 1 + i < machine.Media.size(); ++i) {
    const std::size_t drive = DriveIndex(letter) + 1 + i;
    if (!config.DriveRoots[drive].empty() || !machine.Media[drive].empty() || named.count(partitions[i]) != 0) {
      continue;
    }
    std::string problem, note;
    std::shared_ptr<Medium> medium =
        MakeMedium(static_cast<char>('A' + drive), path + "#" + std::to_string(partitions[i]), images, problem, note);
    if (medium != nullptr) machine.Media[drive].push_back(std::move(medium));
  }
}

}  // namespace

bool LayDrives(const PlatformConfig& config, DosMachine& machine, std::string& error) {
  machine = DosMachine{};
  DiskImages images;  // drives on one image share it
  for (std::size_t drive = 0; drive < machine.Media.size(); ++drive) {
    const char letter = static_cast<char>('A' + drive);
    for (const std::string& path : config.DriveRoots[drive]) {
      std::string problem, note;
      std::shared_ptr<Medium> medium;
      const std::string variable = std::string("TNSETUP_DRIVE_") + letter + ": ";
      if (!path.empty() && !(medium = MakeMedium(letter, path, images, problem, note))) {
        error = variable + problem;
        return false;
      }
      if (!note.empty()) machine.Notes.push_back(variable + path + " is write-protected: " + note);
      machine.Media[drive].push_back(std::move(medium));
      if (letter >= 'C' && !path.empty()) LayFollowingPartitions(config, machine, letter, path, images);
    }
  }
  machine.FreeBytes = config.FreeBytes;
  machine.MonoVideo = config.MonoVideo;
  StartWhereTheHostIs(config, machine);
  return config.StartDirectory.empty() || StartAt(config.StartDirectory, machine, error);
}

bool StartDos(const PlatformConfig& config, std::string& error) { return LayDrives(config, Dos, error); }

DosStatus CommitDrives() {
  // A stop signal now would end the run between the journal's commit and
  // its putting in place: it waits until the images are done.
  sigset_t stops, before;
  sigemptyset(&stops);
  for (const int number : StopSignals()) sigaddset(&stops, number);
  ::sigprocmask(SIG_BLOCK, &stops, &before);
  DosStatus first = DosOk;
  for (std::size_t drive = 0; drive < Dos.Media.size(); ++drive) {
    for (const std::shared_ptr<Medium>& medium : Dos.Media[drive]) {
      std::string problem;
      const DosStatus code = medium == nullptr ? DosOk : medium->Commit(problem);
      if (first == DosOk) first = code;
      if (code != DosOk) ForgetFileChangesOn(static_cast<char>('A' + drive));  // the drive holds nothing of the run
      if (!problem.empty()) {
        Dos.CommitProblems.push_back(std::string("TNSETUP_DRIVE_") + static_cast<char>('A' + drive) + ": " + problem);
      }
    }
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return first;
}

void SetDosError(DosStatus code, std::string location) {
  Dos.PendingError = code;
  Dos.PendingLocation = std::move(location);
}

DosStatus LocateDosPath(std::string_view dos_path, DosPath& resolved, MediumPlace& place) {
  place = MediumPlace{};
  if (!ResolveDosPath(dos_path, Dos.CurrentDrive, Dos.Directories, resolved)) {
    // A drive that is not a letter, or a name DOS refuses.
    return dos_path.size() >= 2 && dos_path[1] == ':' && !std::isalpha(static_cast<unsigned char>(dos_path[0]))
               ? DosInvalidDrive
               : DosPathNotFound;
  }
  place.On = MediumIn(Dos, resolved.Drive);
  if (place.On == nullptr) return IsDiskette(resolved.Drive) ? DosDriveNotReady : DosInvalidDrive;
  place.Components = resolved.Components;
  return place.On->Locate(place);
}

bool MediumWriteProtected(char letter) {
  const std::shared_ptr<Medium>& medium = MediumIn(Dos, letter);
  return medium != nullptr && medium->WriteProtected;
}

uint16_t EquipmentWord() {
  unsigned word = 0;
  unsigned diskettes = 0;
  if (!Dos.Media[0].empty()) diskettes = 1;
  if (!Dos.Media[1].empty()) diskettes = 2;
  if (diskettes > 0) word |= 0x0001 | (diskettes - 1) << 6;
  word |= Dos.MonoVideo ? 0x0030 : 0x0020;  // initial video mode: 80x25 mono or colour
  return static_cast<uint16_t>(word);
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
