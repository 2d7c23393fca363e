/*
 * Keeps a discard action for each file still being written, under a pointer that serves as its
 * key. EndOnSignal runs the actions still listed, then ends the process.
 */
#include "console/pc/dos/unfinished_files.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "console/pc/run/process_end.h"

namespace {
std::vector<std::pair<const void*, std::function<void()>>> unfinished;
}  // namespace

// The descriptor's address is also the key, and the discard reads and writes through it, so it
// must stay valid until the file is forgotten.
void AddUnfinishedFile(int* descriptor, std::string host_path) {
  AddUnfinishedFile(descriptor, [descriptor, host = std::move(host_path)] {
    ::close(*descriptor);
    *descriptor = -1;
    ::unlink(host.c_str());
  });
}

void AddUnfinishedFile(const void* key, std::function<void()> discard) {
  unfinished.emplace_back(key, std::move(discard));
}

void ForgetUnfinishedFile(const void* key) {
  std::erase_if(unfinished, [key](const auto& entry) { return entry.first == key; });
}

void DiscardUnfinishedFiles() {
  // Taken out first: a discard may forget its own file.
  auto files = std::move(unfinished);
  unfinished.clear();
  for (auto& [key, discard] : files) discard();
}

void EndOnSignal() {
  DiscardUnfinishedFiles();
  EndProcess(128 + TakeStopSignal());
}
