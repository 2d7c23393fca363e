// The emulated DOS behind the file services: drives on host folders,
// diskettes, the current drive and directories, free space and the pending
// error, and the BIOS equipment word that describes the machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/pc/dos_path.h"
#include "console/pc/dos_status.h"
#include "console/pc/platform_config.h"

// One medium a drive can hold: a hard disk, or one of a diskette drive's
// diskettes.
struct DosMedium {
  std::string Folder;           // its host folder; empty for no diskette
  bool WriteProtected = false;  // takes no writes: opens read, changes fail with 150
};

struct DosMachine {
  std::array<std::vector<DosMedium>, 26> Media;  // per drive
  std::array<std::size_t, 26> Diskette{};        // which of Media is in the drive
  DriveDirectories Directories;                  // current directory per drive
  char CurrentDrive = 'C';
  std::array<int64_t, 26> FreeBytes{};           // -1: as the host has
  uint16_t PendingError = 0;
  std::string PendingLocation;                   // operation and DOS path of the failure
  bool MonoVideo = false;
};

extern DosMachine Dos;

// 'A' is 0.
inline std::size_t DriveIndex(char letter) { return static_cast<std::size_t>(letter - 'A'); }

// Lays the drives onto the host as config says and sets the current drive
// and directory from the host's working directory.
void StartDos(const PlatformConfig& config);

// Records a failure as the pending error.
void SetDosError(uint16_t code, std::string location);

// Host path of a DOS path, or the status code that stops it: 15 for a
// drive that does not exist, 152 for an empty diskette drive, 3 when a
// directory on the way is missing or the name is not a DOS name. The last
// component is found case-insensitively; a new one keeps its DOS (upper
// case) name. The result never lies outside the drive's host folder.
uint16_t HostPathOf(std::string_view dos_path, std::string& host_path, DosPath& resolved);

// The medium in the drive takes no writes. The one test of write
// protection: every open, create, delete and make-directory asks it, and a
// file opened there keeps the answer for its writes.
bool MediumWriteProtected(char letter);

// When host_path, on the drive, is a host link whose target lies inside the
// drive's folder: that target, fully resolved. Empty for any other link, one
// that dangles or leads out of the drive.
std::string LinkTargetInsideDrive(char letter, const std::string& host_path);

// The BIOS equipment word: video adapter and number of diskette drives.
uint16_t EquipmentWord();

// Puts the next diskette of every diskette drive that has several into its
// drive (Ctrl+F4).
void SwapDiskettes();
