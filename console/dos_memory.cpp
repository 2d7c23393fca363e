/*
 * Passes heap queries, allocations and releases on to the PC's memory.
 */
#include "console/dos_memory.h"

#include "console/pc/machine/memory.h"

uint32_t MemAvail() { return FreeMemory(); }

uint32_t MaxAvail() { return FreeMemory(); }

void* HeapAllocate(uint32_t size) {
  // Size 0 also yields nullptr, which HeapRelease ignores.
  if (size == 0 || size > 65535) return nullptr;
  return TakeMemory(size);
}

void HeapRelease(void* block, uint32_t size) {
  if (block != nullptr) GiveMemory(block, size);
}
