// Status codes of the DOS file services: 0 for success, the DOS error
// numbers, the run-time library's 100 to 103 for short blocks and files not
// open, and 150 plus the critical-error code for a device failure. A leaf:
// the DOS calls give them and the program above compares them.
//
// A status is a type of its own, which no call that returns one may drop:
// a status ignored is a failure reported as success. It is made from a
// number only on purpose (DosStatus{code}), and it is the 16-bit number
// wherever the program stores or shows one (ExpandStatus, the error
// screen, the exit code).
#pragma once

#include <cstdint>

class [[nodiscard]] DosStatus {
 public:
  constexpr DosStatus() = default;
  constexpr explicit DosStatus(uint16_t code) : code_(code) {}
  constexpr operator uint16_t() const { return code_; }  // NOLINT(google-explicit-constructor): the 16-bit code
  constexpr bool Ok() const { return code_ == 0; }
  friend constexpr bool operator==(DosStatus, DosStatus) = default;

 private:
  uint16_t code_ = 0;
};

constexpr DosStatus DosOk{0};
constexpr DosStatus DosFileNotFound{2};
constexpr DosStatus DosPathNotFound{3};
constexpr DosStatus DosTooManyFiles{4};
constexpr DosStatus DosAccessDenied{5};
constexpr DosStatus DosInvalidDrive{15};
constexpr DosStatus DosShortRead{100};
constexpr DosStatus DosShortWrite{101};
constexpr DosStatus DosFileNotOpen{103};
constexpr DosStatus DosWriteProtected{150};
constexpr DosStatus DosDriveNotReady{152};
constexpr DosStatus DosDataError{154};
constexpr DosStatus DosWriteFault{160};
constexpr DosStatus DosReadFault{161};

// A status dropped on purpose, with the reason beside the call: cleaning up
// after a failure that is already being reported, say.
constexpr void IgnoreStatus(DosStatus /*status*/) {}
