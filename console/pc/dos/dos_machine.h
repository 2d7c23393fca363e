// The emulated DOS behind the file services: drives on host folders and
// diskette images, diskettes, the current drive and directories, free space
// and the pending error, and the BIOS equipment word that describes the
// machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/leaf/dos_status.h"
#include "console/pc/dos/dos_path.h"
#include "console/pc/dos/medium.h"
#include "console/pc/run/platform_config.h"

struct DosMachine {
  // Per drive: a hard disk's medium, or a diskette drive's diskettes (null
  // for none); no entry for a drive that does not exist.
  std::array<std::vector<std::shared_ptr<Medium>>, 26> Media;
  std::array<std::size_t, 26> Diskette{};  // which of Media is in the drive
  DriveDirectories Directories;            // current directory per drive
  char CurrentDrive = 'C';
  std::array<int64_t, 26> FreeBytes{};  // -1: as the host has
  DosStatus PendingError = DosOk;
  std::string PendingLocation;  // operation and DOS path of the failure
  bool MonoVideo = false;
  // Why drives whose images could be written are write-protected, one line
  // each, for the start.
  std::vector<std::string> Notes;
  // The drives whose writes could not be put in place, one line each, for
  // the end.
  std::vector<std::string> CommitProblems;
};

extern DosMachine Dos;

// 'A' is 0.
inline std::size_t DriveIndex(char letter) { return static_cast<std::size_t>(letter - 'A'); }

// Lays the drives onto the host as config says and sets the current drive
// and directory: TNSETUP_CURRENT's, else the one whose folder holds the
// host's working directory, else A:\ when drive A holds an image, else
// drive C. False with a one-line message when a drive's folder or image
// cannot be used or TNSETUP_CURRENT names no directory.
bool StartDos(const PlatformConfig& config, std::string& error);
// The same onto machine, which the running program does not see: the
// check of the settings before the start.
bool LayDrives(const PlatformConfig& config, DosMachine& machine, std::string& error);

// Puts what the run has written on every drive in place (Medium::Commit),
// with the stop signals held off: 0, or the status of the first that
// could not, whose problem, like every other, is added to
// Dos.CommitProblems.
DosStatus CommitDrives();

// Records a failure as the pending error.
void SetDosError(DosStatus code, std::string location);

// What a DOS path names, on the medium in its drive now. 0 with place
// filled in (place.Exists false when only the last component is missing),
// or the code that stops it: 15 for a drive that does not exist, 152 for
// an empty diskette drive, 3 when a directory on the way is missing or the
// name is not a DOS name, 154 when an image is damaged on the way. The
// last component is found case-insensitively; a new one keeps its DOS
// (upper case) name. On a folder drive place.Host never lies outside the
// drive's folder.
DosStatus LocateDosPath(std::string_view dos_path, DosPath& resolved, MediumPlace& place);

// The medium in the drive takes no writes. The one test of write
// protection: every open, create, delete and make-directory asks it, and a
// file opened there keeps the answer for its writes.
bool MediumWriteProtected(char letter);

// The BIOS equipment word: video adapter and number of diskette drives.
uint16_t EquipmentWord();

// Puts the next diskette of every diskette drive that has several into its
// drive (Ctrl+F4).
void SwapDiskettes();
