// The files created in this run and not closed yet. A run that is stopped
// by a signal removes them rather than leave half a file behind: ending on
// a signal is kept here, beside the discarding it needs.
#pragma once

#include <functional>
#include <string>

// A host file just created, by its open descriptor (which the discarding
// closes and sets to -1) and its host path.
void AddUnfinishedFile(int* descriptor, std::string host_path);
// Any other file just created, by a key of its own and what discarding it
// takes (for a file in a disk image: closing it and deleting its entry).
void AddUnfinishedFile(const void* key, std::function<void()> discard);
// The file was closed, or goes away.
void ForgetUnfinishedFile(const void* key);
// Closes and removes every unfinished file.
void DiscardUnfinishedFiles();

// Acts on the pending stop signal: the unfinished files are discarded and
// the process ends with exit code 128 + the signal's number.
[[noreturn]] void EndOnSignal();
