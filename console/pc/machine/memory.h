// The PC's memory that the program's heap lives in: a fixed number of
// bytes, so that a check of free memory can really fail.
#pragma once

#include <cstdint>

// Gives the memory its size; called once when the platform starts.
void ResetMemory(uint32_t bytes);
uint32_t FreeMemory();
// size bytes of it, or nullptr when fewer are free.
void* TakeMemory(uint32_t size);
void GiveMemory(void* block, uint32_t size);
// Frees every block not given back, and counts it free again, as DOS frees
// a program's memory when it ends: a run stopped by a signal ends amid its
// work.
void ReleaseAllMemory();
