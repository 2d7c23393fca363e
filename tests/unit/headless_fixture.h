// Helpers for tests that run program code on the headless PC: temporary
// host folders as drives, a key script, and a look at the screen after.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "console/host/cp437.h"
#include "console/host/headless_frontend.h"
#include "console/pc/machine/pc_screen.h"
#include "console/pc/run/command_line.h"
#include "console/pc/run/platform.h"
#include "console/pc/run/platform_config.h"
#include "console/text_console.h"

namespace fixture {

// A fresh temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tnsetup-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // Make read-only test files removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // A subfolder, made when missing.
  std::string Folder(const std::string& name) const {
    std::filesystem::create_directories(*this / name);
    return *this / name;
  }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// What the tests of the DOS services find on a drive: FILE.TXT, a read-only
// RO.TXT and a directory SUB.
inline void WriteDosFiles(const TempFolder& folder) {
  WriteFile(folder / "FILE.TXT", "0123456789");
  WriteFile(folder / "RO.TXT", "locked");
  ::chmod((folder / "RO.TXT").c_str(), 0444);
  folder.Folder("SUB");
}

// The command line tnsetup ARGS... as the program reads it.
inline CommandLine ReadArguments(std::vector<std::string> args) {
  args.insert(args.begin(), "tnsetup");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return ReadCommandLine(static_cast<int>(args.size()), argv.data());
}

// A machine whose drive C is folder and whose working directory is it.
inline PlatformConfig MachineOn(const std::string& folder) {
  PlatformConfig config;
  config.DriveRoots[2] = {folder};
  config.HostWorkingDirectory = folder;
  return config;
}

// The test body that Run hands to the platform.
inline std::function<void()>& Body() {
  static std::function<void()> body;
  return body;
}

// Runs body on the machine with the key script; returns the exit code
// (0 after a normal end, 124 when the script ran out while the program
// waited for a key, the code of a run-time error).
inline int Run(const PlatformConfig& config, const std::string& keys, std::function<void()> body) {
  std::string error;
  auto frontend = MakeHeadlessFrontend(keys, error);
  EXPECT_TRUE(frontend) << error;
  Body() = std::move(body);
  return RunPlatform(config, std::move(frontend), [] { Body()(); });
}

// The characters of row (1-25) from column, as UTF-8, count cells long.
inline std::string ScreenText(int column, int row, int count) {
  std::string text;
  const uint8_t* buffer = ActiveScreenBuffer();
  for (int c = column; c < column + count && c <= 80; ++c) {
    AppendCp437AsUtf8(text, buffer[((row - 1) * 80 + (c - 1)) * 2]);
  }
  return text;
}

// The whole row, trailing blanks removed.
inline std::string ScreenRow(int row) {
  std::string text = ScreenText(1, row, 80);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline uint8_t CharAt(int column, int row) { return ActiveScreenBuffer()[((row - 1) * 80 + (column - 1)) * 2]; }
inline uint8_t AttrAt(int column, int row) { return ActiveScreenBuffer()[((row - 1) * 80 + (column - 1)) * 2 + 1]; }

// Column where text starts on row, 0 when it is not there.
inline int ColumnOf(const std::string& utf8_text, int row) {
  const std::string line = ScreenText(1, row, 80);
  const std::size_t at = line.find(utf8_text);
  if (at == std::string::npos) return 0;
  // Count cells (code points) before the match.
  int cells = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++cells;
  }
  return cells + 1;
}

}  // namespace fixture
