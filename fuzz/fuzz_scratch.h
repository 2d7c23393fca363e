// A scratch folder for the fuzz targets that go through the DOS layer: made
// once per process, removed when the process ends.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz {

inline std::string& ScratchRoot() {
  static std::string root;
  return root;
}

inline void RemoveScratch() {
  std::error_code ec;
  if (!ScratchRoot().empty()) std::filesystem::remove_all(ScratchRoot(), ec);
}

// Makes the scratch folder (once).
inline const std::string& Scratch() {
  std::string& root = ScratchRoot();
  if (root.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tnsetup-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    root = pattern;
    std::atexit(RemoveScratch);
  }
  return root;
}

// Empties folder (making it when missing), without following links.
inline void MakeEmpty(const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder);
}

inline void WriteBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every path below folder, relative to it, sorted; folders end in "/".
inline std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> names;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string name = std::filesystem::relative(it->path(), folder).string();
    if (it->is_directory() && !it->is_symlink()) name += "/";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// libFuzzer's own signals: SIGALRM is its timer, SIGUSR1 and SIGUSR2 its
// requests to stop. The platform takes them over as stop signals for each
// run; their handlers are noted before the first run (NoteFuzzerSignals,
// before every RunPlatform) and put back at the start of each run's program
// (GiveBackFuzzerSignals, first in its entry).
inline constexpr int FuzzerSignals[] = {SIGALRM, SIGUSR1, SIGUSR2};
inline struct sigaction (&FuzzerHandlers())[3] {
  static struct sigaction handlers[3];
  return handlers;
}
inline void NoteFuzzerSignals() {
  static bool noted = false;
  if (noted) return;
  noted = true;
  for (int i = 0; i < 3; ++i) ::sigaction(FuzzerSignals[i], nullptr, &FuzzerHandlers()[i]);
}
inline void GiveBackFuzzerSignals() {
  for (int i = 0; i < 3; ++i) ::sigaction(FuzzerSignals[i], &FuzzerHandlers()[i], nullptr);
}

// The program's own handlers take SIGINT, SIGTERM and SIGHUP while it runs
// and end the run with 128 + the signal's number: that is someone stopping
// the fuzzer, not a finding.
inline void LeaveIfStopped(int exit_code) {
  if (exit_code == 128 + 1 || exit_code == 128 + 2 || exit_code == 128 + 3 || exit_code == 128 + 15) {
    std::fprintf(stderr, "stopped by signal %d\n", exit_code - 128);
    std::_Exit(0);
  }
}

[[noreturn]] inline void Fail(const char* target, const std::string& what) {
  std::fprintf(stderr, "%s fuzz: %s\n", target, what.c_str());
  std::abort();
}

}  // namespace fuzz
