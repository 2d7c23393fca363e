// The test support's image writers and readers for the end-to-end tests:
//   tnsetup_test_image differencing PARENT.vhd CHILD.vhd
//       an empty differencing VHD over PARENT, which it finds by a
//       relative locator (and an absolute one)
//   tnsetup_test_image flatten IMAGE.vhd RAW
//       the disk of any VHD chain, plainly read
//   tnsetup_test_image imd|td0|td0-advanced RAW ARCHIVE
//       a diskette archive of a raw 1.44 MB, 1.2 MB, 720 KB or 360 KB image
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/diskette_archive_writer.h"
#include "support/vhd_writer.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

int Usage() {
  std::fputs("usage: tnsetup_test_image differencing PARENT CHILD | flatten VHD RAW | imd|td0|td0-advanced RAW OUT\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string command = argv[1], in = argv[2], out = argv[3];
  std::string error, raw;
  if (command == "flatten") {
    if (!vhd::Flatten(in, raw, error) || !Write(out, raw)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (command == "differencing") {
    if (!vhd::Flatten(in, raw, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const std::string parent = std::filesystem::absolute(in).string();
    const std::string child = std::filesystem::absolute(out).parent_path().string();
    const std::string relative = std::filesystem::relative(parent, child).string();
    std::string windows = ".\\" + relative;
    for (char& c : windows) c = c == '/' ? '\\' : c;
    const vhd::Locators locators{windows, parent, "", std::filesystem::path(parent).filename().string()};
    return Write(out, vhd::Differencing(raw, raw, Read(in), 2 * 1024 * 1024, vhd::NewId(), locators)) ? 0 : 1;
  }
  raw = Read(in);
  archives::Geometry geometry;
  switch (raw.size()) {
    case 1474560: geometry = {80, 2, 18, 512}; break;
    case 1228800: geometry = {80, 2, 15, 512}; break;
    case 737280: geometry = {80, 2, 9, 512}; break;
    case 368640: geometry = {40, 2, 9, 512}; break;
    default: std::fprintf(stderr, "%s is no diskette of a size known here\n", in.c_str()); return 1;
  }
  if (command == "imd") return Write(out, archives::Imd(raw, geometry)) ? 0 : 1;
  if (command == "td0") return Write(out, archives::Td0(raw, geometry, false)) ? 0 : 1;
  if (command == "td0-advanced") return Write(out, archives::Td0(raw, geometry, true)) ? 0 : 1;
  return Usage();
}
