// The MS-DOS file, directory and drive services the setup program uses, on
// drives mapped onto host folders and diskette images. Every operation leaves its result as the
// pending error: an examined call takes it with IoResult, a strict call
// ends the run through IoCheck when one is pending.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/leaf/dos_status.h"

// A file open on a drive's medium (a host folder or a diskette image).
class MediumFile;

// An open DOS file. Closed when it goes out of scope, as the process end
// closes the handles a DOS program left open.
struct DosFile {
  std::unique_ptr<MediumFile> Open;  // on the medium it was opened on; null when not open
  char Drive = 0;
  std::string Name;             // the DOS path, for messages and the manifest
  std::string Host;             // the host file on a folder drive, for the manifest; empty on an image
  bool WriteProtected = false;  // on a medium that takes no writes: open for reading only

  DosFile();
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  bool IsOpen() const { return Open != nullptr; }
};

// Open an existing file for reading and writing (there is no read-only
// open: a read-only file gives 5). On a write-protected medium the open
// succeeds and the file is read only, as DOS opens a file on a
// write-protected diskette: its writes fail with 150.
void DosOpenExisting(DosFile& file, std::string_view path);
// Create a file, or empty an existing one.
void DosCreate(DosFile& file, std::string_view path);
void DosClose(DosFile& file);
// Reads up to count bytes and returns how many arrived. A short read is
// error 100 unless the caller takes the count (count_taken).
uint32_t DosRead(DosFile& file, void* buffer, uint32_t count, bool count_taken);
// Writes count bytes and returns how many were written; fewer is error 101,
// a full disk, whatever the host calls it (no space, quota or file size
// limit).
uint32_t DosWrite(DosFile& file, const void* buffer, uint32_t count);
void DosSeek(DosFile& file, uint32_t position);
uint32_t DosFilePosition(DosFile& file);
uint32_t DosFileSize(DosFile& file);
// True when the position is not before the size.
bool DosAtEnd(DosFile& file);

void DosDelete(std::string_view path);
void DosMakeDirectory(std::string_view path);
// A path beginning with a letter and ":" selects that drive first; the
// letter and colon alone change only the drive.
void DosChangeDirectory(std::string_view path);
// Full path of the current directory: "C:\" or "C:\TN".
std::string DosCurrentDirectory();
// 0 = A.
uint16_t DosCurrentDrive();

// Examined calls: the pending code, which is reset to 0.
DosStatus IoResult();
// Strict calls: a pending code ends the run with "Runtime error NNN at
// <operation and path>." and the code as exit code.
void IoCheck();
// A strict close.
void StrictClose(DosFile& file);

// Puts what the run has written on the disk images in place now, as DOS's
// disk reset (int 21h function 0Dh) writes its buffers out, so that a
// failure can be shown before the program says it is done: 0, or 101 when
// the host had no room, 160 when it failed a write or a flush, 34 when
// another program changed or replaced an image; those images then hold
// what they held before the run. The end of the run puts in place what
// was written after.
DosStatus CommitDisks();

// Ends the program with code as its exit code, as DOS's terminate call
// does; the files it left open are closed.
[[noreturn]] void DosExit(int code);

// dos_path names the very file that is open in file (the same host file,
// whatever the spelling of the path or a second link to it).
bool DosSameFile(std::string_view dos_path, const DosFile& file);
