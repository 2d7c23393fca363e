/*
 * Decides which bytes a name may hold from a table built at compile time, and checks a whole name
 * against it before cutting and upper-casing.
 */
#include "console/leaf/dos_name.h"

#include "console/leaf/ascii.h"

namespace {

// The characters DOS refuses in a name besides control bytes, and the dot
// and space that separate or end one.
constexpr char Refused[] = "\"*+,/:;<=>?[\\]|. ";

struct NameCharacters {
  bool Taken[256] = {};
  constexpr NameCharacters() {
    for (int c = 0x20; c < 256; ++c) Taken[c] = true;
    for (const char* c = Refused; *c != '\0'; ++c) Taken[static_cast<unsigned char>(*c)] = false;
  }
};
constexpr NameCharacters NameCharacterTable;

}  // namespace

bool IsDosNameCharacter(unsigned char c) { return NameCharacterTable.Taken[c]; }

bool MakeDosName(std::string_view name, std::string& result) {
  if (name.empty()) return false;
  // The split is at the first dot, so a second one lands in the extension and is refused there:
  // "a.b.c" fails on "b.c".
  const std::size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string extension = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
  if (base.empty()) return false;
  for (const char c : base + extension) {
    if (!IsDosNameCharacter(static_cast<unsigned char>(c))) return false;
  }
  if (base.size() > 8) base.resize(8);
  if (extension.size() > 3) extension.resize(3);
  // An empty extension drops its dot: "readme." becomes "README".
  result = AsciiUpper(extension.empty() ? base : base + "." + extension);
  return true;
}
