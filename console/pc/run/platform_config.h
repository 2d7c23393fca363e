// How the DOS machine is laid onto the host: which folders and diskette
// images are the drives, where the run starts, which adapter the screen
// has, how much memory and disk space there is. Read once at start from the
// command line's options and the environment (TNSETUP_DRIVE_A..Z,
// TNSETUP_CURRENT, TNSETUP_VIDEO, TNSETUP_MEMORY, TNSETUP_FREE_A..Z), an
// option winning over its variable, with the same checks for both; tests
// fill it in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PlatformConfig {
  // Host folders or diskette image files per drive letter, 'A' first.
  // Diskette drives A and B may hold several, one per diskette, with "" for
  // an empty drive; the first is in the drive at start. Hard disks hold at
  // most one.
  std::array<std::vector<std::string>, 26> DriveRoots;
  // The host's working directory at start; unless StartDirectory is set, it
  // decides the current drive and directory.
  std::string HostWorkingDirectory;
  // The DOS drive and directory current at start ("A:\"); empty for the
  // one that holds the working directory.
  std::string StartDirectory;
  bool MonoVideo = false;
  // Bytes of the program's heap.
  uint32_t HeapBytes = 150000;
  // Free bytes per drive, -1 for what the host has.
  std::array<int64_t, 26> FreeBytes;
  // Lines for standard error at the start: why a drive whose image could
  // be written is write-protected.
  std::vector<std::string> Notes;

  PlatformConfig() { FreeBytes.fill(-1); }
};

// A setting given on the command line: the variable it stands for, its
// value, and the option as messages name it ("--memory", "--drive C").
struct GivenSetting {
  std::string Variable;
  std::string Value;
  std::string Option;
};

// From now on the settings given win over the environment's variables of
// the same names, in SettingValue and ReadPlatformConfig; an empty value
// hides the variable. unusable, when not empty, is the message of a value
// on the command line that cannot be used, which ReadPlatformConfig gives.
void UseCommandLineSettings(const std::vector<GivenSetting>& given, const std::string& unusable);

// The value of the setting of the variable name: the command line's, else
// the environment's; nullptr when it is unset or empty, which mean the same
// for every TNSETUP_ variable.
const char* SettingValue(const char* name);
// The setting as messages name it: its option when the command line gave
// it, else the variable.
std::string SettingName(const std::string& name);

// Fills config from the settings; false with a one-line message, naming
// the option or variable, when one cannot be used: a drive entry that is
// neither a folder nor a FAT12 or FAT16 image, TNSETUP_CURRENT naming no
// directory, a value out of range.
bool ReadPlatformConfig(PlatformConfig& config, std::string& error);
