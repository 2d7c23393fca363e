/*
 * Turns DOS path text into a drive and components, and back. ResolveDosPath settles the drive
 * first, then the starting directory, the root or that drive's current one, and applies the parts
 * to it one by one; FormatDosPath joins the result again.
 */
#include "console/pc/dos/dos_path.h"

#include "console/leaf/ascii.h"
#include "console/leaf/dos_name.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool ResolveDosPath(std::string_view path, char current_drive, const DriveDirectories& directories, DosPath& result) {
  result = DosPath{};
  result.Drive = current_drive;
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = AsciiUpper(path[0]);
    if (letter < 'A' || letter > 'Z') return false;
    result.Drive = letter;
    path.remove_prefix(2);
  }
  if (!path.empty() && IsSeparator(path[0])) {
    path.remove_prefix(1);
  } else {
    // With A\B current on C, "C:..\X" starts from {A, B}, loses B and ends as {A, X}. The index
    // needs a current_drive from 'A' to 'Z'.
    result.Components = directories[static_cast<std::size_t>(result.Drive - 'A')];
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!result.Components.empty()) result.Components.pop_back();
    } else if (!part.empty() && part != ".") {
      std::string name;
      if (!MakeDosName(part, name)) return false;
      result.Components.push_back(name);
    }
    if (end >= path.size()) break;
    start = end + 1;
  }
  return true;
}

std::string FormatDosPath(const DosPath& path) {
  std::string text = std::string(1, path.Drive) + ":\\";
  for (std::size_t i = 0; i < path.Components.size(); ++i) {
    if (i > 0) text += '\\';
    text += path.Components[i];
  }
  return text;
}
