/*
 * Limits malloc by a byte count: a successful take lowers it, and the size passed to GiveMemory
 * raises it, so both sizes must match.
 */
#include "console/pc/memory.h"

#include <cstdlib>

namespace {
uint32_t free_bytes = 150000;
}  // namespace

void ResetMemory(uint32_t bytes) { free_bytes = bytes; }

uint32_t FreeMemory() { return free_bytes; }

void* TakeMemory(uint32_t size) {
  if (size > free_bytes) return nullptr;
  void* block = std::malloc(size);
  if (block != nullptr) free_bytes -= size;
  return block;
}

void GiveMemory(void* block, uint32_t size) {
  std::free(block);
  free_bytes += size;
}
