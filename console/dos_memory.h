// The program's heap, in the PC's memory.
#pragma once

#include <cstdint>

// Total free bytes of the heap.
uint32_t MemAvail();
// The largest block that can be allocated now.
uint32_t MaxAvail();
// A block of size bytes (at most 65,535), or nullptr when the heap has too
// little left.
void* HeapAllocate(uint32_t size);
void HeapRelease(void* block, uint32_t size);
