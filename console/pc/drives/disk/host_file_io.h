// Reads and writes of a whole span of a host file at an offset, as the disk
// images make them: retried when a signal interrupts the call or the host
// moves fewer bytes than asked, so that a span is either all there or a
// status says why not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/leaf/dos_status.h"

// 0; 154 when the file ends first; 161 when the host fails.
[[nodiscard]] DosStatus ReadFileAt(int fd, uint64_t offset, void* bytes, std::size_t count);
// 0; otherwise WriteFailure of the host's error (a write that moves no
// byte is taken for a full host).
[[nodiscard]] DosStatus WriteFileAt(int fd, uint64_t offset, const void* bytes, std::size_t count);

// The statuses of a host call's failure, by its errno: a full host or
// quota (or the file size limit) is a full disk, 101; anything else 160
// for a write, 161 for a read.
[[nodiscard]] DosStatus WriteFailure(int error);
[[nodiscard]] DosStatus ReadFailure(int error);
