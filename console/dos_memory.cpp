#include "console/dos_memory.h"

#include <cstdlib>

namespace {
uint32_t heap_free = 150000;
}

uint32_t MemAvail() { return heap_free; }

uint32_t MaxAvail() { return heap_free; }

void* HeapAllocate(uint32_t size) {
  if (size == 0 || size > 65535 || size > heap_free) return nullptr;
  void* block = std::malloc(size);
  if (block != nullptr) heap_free -= size;
  return block;
}

void HeapRelease(void* block, uint32_t size) {
  if (block == nullptr) return;
  std::free(block);
  heap_free += size;
}

void ResetHeap(uint32_t bytes) { heap_free = bytes; }
