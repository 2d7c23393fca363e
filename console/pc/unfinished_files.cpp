/*
 * Keeps a list of open files so that a stopped run can close and delete them before EndProcess
 * throws.
 */
#include "console/pc/unfinished_files.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "console/pc/process_end.h"

namespace {
// Holds the caller's pointer, not the number, so the int must outlive its entry.
std::vector<std::pair<int*, std::string>> unfinished;
}  // namespace

void AddUnfinishedFile(int* descriptor, std::string host_path) {
  unfinished.emplace_back(descriptor, std::move(host_path));
}

void ForgetUnfinishedFile(const int* descriptor) {
  std::erase_if(unfinished, [descriptor](const auto& entry) { return entry.first == descriptor; });
}

void DiscardUnfinishedFiles() {
  for (auto& [descriptor, host] : unfinished) {
    ::close(*descriptor);
    *descriptor = -1;
    ::unlink(host.c_str());
  }
  unfinished.clear();
}

void EndOnSignal() {
  DiscardUnfinishedFiles();
  // SIGTERM, number 15, gives 143.
  EndProcess(128 + TakeStopSignal());
}
