// DOS path names as pure text: drive, absolute components, 8.3 names.
// Nothing here touches the host.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

struct DosPath {
  char Drive = 0;                       // 'A' to 'Z'
  std::vector<std::string> Components;  // upper case, 8.3, from the root
};

// The current directory of each drive, 'A' first, as components from the
// root.
using DriveDirectories = std::array<std::vector<std::string>, 26>;

// Resolves path against the current drive and the drives' current
// directories. "." stays, ".." goes up but never above the root. False when
// the drive is not a letter or a component is not a valid DOS name.
bool ResolveDosPath(std::string_view path, char current_drive, const DriveDirectories& directories, DosPath& result);

// "C:\TN\FONT.OTL" for display and messages.
std::string FormatDosPath(const DosPath& path);
