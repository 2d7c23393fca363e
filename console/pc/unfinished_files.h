// The files created in this run and not closed yet. A run that is stopped
// by a signal removes them rather than leave half a file behind: ending on
// a signal is kept here, beside the discarding it needs.
#pragma once

#include <string>

// A file just created, by its open descriptor (which the discarding closes
// and sets to -1) and its host path.
void AddUnfinishedFile(int* descriptor, std::string host_path);
// The file was closed, or its descriptor goes away.
void ForgetUnfinishedFile(const int* descriptor);
// Closes and removes every unfinished file.
void DiscardUnfinishedFiles();

// Acts on the pending stop signal: the unfinished files are discarded and
// the process ends with exit code 128 + the signal's number.
[[noreturn]] void EndOnSignal();
