/*
 * Serves malloc blocks against a byte budget and records each with its size, so that those still
 * held can be freed together.
 */
#include "console/pc/machine/memory.h"

#include <cstdlib>
#include <unordered_map>

namespace {
uint32_t free_bytes = 150000;
std::unordered_map<void*, uint32_t> taken;  // blocks not given back yet, with their sizes
}  // namespace

void ResetMemory(uint32_t bytes) {
  // Comes first because it adds the old blocks' sizes to free_bytes, which would inflate the new
  // budget if that were set before.
  ReleaseAllMemory();
  free_bytes = bytes;
}

uint32_t FreeMemory() { return free_bytes; }

void* TakeMemory(uint32_t size) {
  if (size > free_bytes) return nullptr;
  void* block = std::malloc(size);
  if (block != nullptr) {
    free_bytes -= size;
    taken.emplace(block, size);
  }
  return block;
}

void GiveMemory(void* block, uint32_t size) {
  if (block != nullptr) taken.erase(block);
  std::free(block);
  free_bytes += size;
}

void ReleaseAllMemory() {
  for (const auto& [block, size] : taken) {
    std::free(block);
    free_bytes += size;
  }
  taken.clear();
}
