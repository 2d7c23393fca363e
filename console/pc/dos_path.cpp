/*
 * Turns a DOS path as typed into a drive letter and a list of upper-case 8.3 components, and back
 * into text. ResolveDosPath starts from the root or from the drive's current directory, then
 * applies the parts left to right, passing each real name through MakeDosName. Nothing here looks
 * at the host, so a resolved path need not exist.
 */
#include "console/pc/dos_path.h"

#include <cstring>

#include "console/ascii.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Characters DOS refuses in a file name, besides control bytes.
bool IsForbidden(unsigned char c) {
  // strchr also matches its string's closing NUL, but a zero byte is already caught by the first
  // test.
  return c < 0x20 || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr;
}

}  // namespace

bool MakeDosName(std::string_view name, std::string& result) {
  if (name.empty()) return false;
  // The split is at the first dot, so a second one lands in the extension and is refused below.
  const std::size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string extension = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
  if (base.empty()) return false;
  for (unsigned char c : base + extension) {
    if (IsForbidden(c) || c == '.' || c == ' ') return false;
  }
  // Long parts are cut, not refused: "longfilename.text" becomes "LONGFILE.TEX", so different long
  // names can give the same result.
  if (base.size() > 8) base.resize(8);
  if (extension.size() > 3) extension.resize(3);
  result = AsciiUpper(extension.empty() ? base : base + "." + extension);
  return true;
}

bool ResolveDosPath(std::string_view path, char current_drive, const DriveDirectories& directories,
                    DosPath& result) {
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
    result.Components = directories[static_cast<std::size_t>(result.Drive - 'A')];
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // At the root ".." does nothing, so a path cannot climb out of its drive.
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
