// The state behind the DOS services: drives, diskettes, current drive and
// directories, free space and the pending error. Private to console/.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/dos_path.h"
#include "console/platform_config.h"

struct DosMachine {
  std::array<std::vector<std::string>, 26> Roots;  // host folders per drive
  std::array<std::size_t, 26> Diskette{};          // which of Roots is in the drive
  DriveDirectories Directories;                    // current directory per drive
  char CurrentDrive = 'C';
  std::array<int64_t, 26> FreeBytes{};             // -1: as the host has
  uint16_t PendingError = 0;
  std::string PendingLocation;                     // operation and DOS path of the failure
  bool MonoVideo = false;
};

extern DosMachine Dos;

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
