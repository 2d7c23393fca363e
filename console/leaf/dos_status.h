// Status codes of the DOS file services: 0 for success, the DOS error
// numbers, the run-time library's 100 to 103 for short blocks and files not
// open, and 150 plus the critical-error code for a device failure. A leaf:
// the DOS calls give them and the program above compares them.
#pragma once

#include <cstdint>

constexpr uint16_t DosOk = 0;
constexpr uint16_t DosFileNotFound = 2;
constexpr uint16_t DosPathNotFound = 3;
constexpr uint16_t DosTooManyFiles = 4;
constexpr uint16_t DosAccessDenied = 5;
constexpr uint16_t DosInvalidDrive = 15;
constexpr uint16_t DosShortRead = 100;
constexpr uint16_t DosShortWrite = 101;
constexpr uint16_t DosFileNotOpen = 103;
constexpr uint16_t DosWriteProtected = 150;
constexpr uint16_t DosDriveNotReady = 152;
constexpr uint16_t DosDataError = 154;
constexpr uint16_t DosWriteFault = 160;
constexpr uint16_t DosReadFault = 161;
