#include "console/dos.h"

#include <algorithm>
#include <cstdio>

#include "console/leaf/ascii.h"
#include "console/pc/dos/dos_machine.h"
#include "console/pc/dos/file_changes.h"
#include "console/pc/dos/medium.h"
#include "console/pc/dos/unfinished_files.h"
#include "console/pc/run/checkpoint.h"
#include "console/pc/run/process_end.h"
#include "console/text_console.h"

DosFile::DosFile() = default;
DosFile::~DosFile() = default;

namespace {

bool Fail(DosStatus code, const std::string& operation, const std::string& path) {
  SetDosError(code, operation + " " + path);
  return false;
}

// What path names on the medium in its drive, or false with the pending
// error set.
bool Locate(std::string_view path, const char* operation, DosPath& resolved, MediumPlace& place) {
  const DosStatus code = LocateDosPath(path, resolved, place);
  if (code != DosOk) return Fail(code, operation, std::string(path));
  return true;
}

bool NotOpen(DosFile& file, const char* operation) {
  if (file.IsOpen()) return false;
  SetDosError(DosFileNotOpen, std::string(operation) + " of a file that is not open");
  return true;
}

// A change on a drive whose medium is write-protected fails as DOS fails
// it there: 150. True when it did.
bool RefusedAsWriteProtected(char drive, const char* operation, const std::string& name) {
  if (!MediumWriteProtected(drive)) return false;
  Fail(DosWriteProtected, operation, name);
  return true;
}

void OpenOnMedium(DosFile& file, std::string_view path, bool create) {
  const char* operation = create ? "create" : "open";
  file.Open.reset();
  DosPath resolved;
  MediumPlace place;
  if (!Locate(path, operation, resolved, place)) return;
  const std::string name = FormatDosPath(resolved);
  // A host file of 4 GiB or more is there, but DOS cannot use it, as it
  // cannot use a read-only one; a create empties it.
  const bool too_large = !create && place.Size > MaxDosFileSize;
  if (place.Exists && (!place.IsFile || place.ReadOnly || too_large)) {
    Fail(DosAccessDenied, operation, name);
    return;
  }
  // A name that ends in a separator names a folder, never a file: such a
  // path that is no folder is not found, and is never made into a file.
  if (!path.empty() && (path.back() == '\\' || path.back() == '/') && !resolved.Components.empty()) {
    Fail(DosPathNotFound, operation, name);
    return;
  }
  if (!place.Exists && !create) {
    Fail(DosFileNotFound, operation, name);
    return;
  }
  if (create && RefusedAsWriteProtected(resolved.Drive, operation, name)) return;
  bool read_only = MediumWriteProtected(resolved.Drive);
  if (const DosStatus code = place.On->Open(place, create, read_only, file.Open); code != DosOk) {
    Fail(code, operation, name);
    return;
  }
  file.Drive = resolved.Drive;
  file.Name = name;
  file.Host = place.Target;
  file.WriteProtected = read_only;
  if (create) NoteFileCreated(name, place.Target, place.Exists);
}

// How many of count bytes a read or write at the file's position may move:
// no position passes the last byte a DOS file can hold.
uint32_t WithinSizeLimit(DosFile& file, uint32_t count) {
  return std::min(count, MaxDosFileSize - file.Open->Position());
}

}  // namespace

void DosOpenExisting(DosFile& file, std::string_view path) { OpenOnMedium(file, path, false); }

void DosCreate(DosFile& file, std::string_view path) { OpenOnMedium(file, path, true); }

void DosClose(DosFile& file) {
  if (NotOpen(file, "close")) return;
  const DosStatus code = file.Open->Close();
  file.Open.reset();
  NoteFileClosed(file.Name, code == DosOk);
  if (code != DosOk) SetDosError(code, "close " + file.Name);
}

uint32_t DosRead(DosFile& file, void* buffer, uint32_t count, bool count_taken) {
  if (NotOpen(file, "read")) return 0;
  Checkpoint();
  uint32_t done = 0;
  const uint32_t allowed = WithinSizeLimit(file, count);
  if (const DosStatus code = file.Open->Read(static_cast<uint8_t*>(buffer), allowed, done); code != DosOk) {
    SetDosError(code, "read " + file.Name);
    return done;
  }
  if (done < count && !count_taken) SetDosError(DosShortRead, "read " + file.Name);
  return done;
}

uint32_t DosWrite(DosFile& file, const void* buffer, uint32_t count) {
  if (NotOpen(file, "write")) return 0;
  Checkpoint();
  if (file.WriteProtected) {
    SetDosError(DosWriteProtected, "write " + file.Name);
    return 0;
  }
  uint32_t done = 0;
  // A write that would take the file past 4 GiB - 1 is short, as on a full
  // disk.
  const uint32_t allowed = WithinSizeLimit(file, count);
  const DosStatus code = file.Open->Write(static_cast<const uint8_t*>(buffer), allowed, done);
  NoteFileWritten(file.Name, file.Host, done, code == DosOk && done == count);
  if (code != DosOk) {
    SetDosError(code, "write " + file.Name);
    return done;
  }
  if (done < count) SetDosError(DosShortWrite, "write " + file.Name);
  return done;
}

void DosSeek(DosFile& file, uint32_t position) {
  if (NotOpen(file, "seek")) return;
  if (const DosStatus code = file.Open->Seek(position); code != DosOk) SetDosError(code, "seek " + file.Name);
}

uint32_t DosFilePosition(DosFile& file) {
  if (NotOpen(file, "position")) return 0;
  return file.Open->Position();
}

uint32_t DosFileSize(DosFile& file) {
  if (NotOpen(file, "size")) return 0;
  uint32_t size = 0;
  if (const DosStatus code = file.Open->Size(size); code != DosOk) {
    SetDosError(code, "size " + file.Name);
    return 0;
  }
  return size;
}

bool DosAtEnd(DosFile& file) {
  if (NotOpen(file, "end-of-file test")) return true;
  return DosFilePosition(file) >= DosFileSize(file);
}

void DosDelete(std::string_view path) {
  DosPath resolved;
  MediumPlace place;
  if (!Locate(path, "delete", resolved, place)) return;
  const std::string name = FormatDosPath(resolved);
  if (!place.Exists) {
    Fail(DosFileNotFound, "delete", name);
    return;
  }
  if (!place.IsFile || place.ReadOnly) {
    Fail(DosAccessDenied, "delete", name);
    return;
  }
  if (RefusedAsWriteProtected(resolved.Drive, "delete", name)) return;
  if (const DosStatus code = place.On->Remove(place); code != DosOk) {
    Fail(code, "delete", name);
    return;
  }
  NoteFileRemoved(name, place.Target, place.Size);
}

void DosMakeDirectory(std::string_view path) {
  DosPath resolved;
  MediumPlace place;
  if (!Locate(path, "make directory", resolved, place)) return;
  const std::string name = FormatDosPath(resolved);
  if (resolved.Components.empty() || place.Exists) {
    Fail(DosAccessDenied, "make directory", name);  // the root, or a name that is taken
    return;
  }
  if (RefusedAsWriteProtected(resolved.Drive, "make directory", name)) return;
  if (const DosStatus code = place.On->MakeDirectory(place); code != DosOk) {
    Fail(code, "make directory", name);
    return;
  }
  NoteDirectoryMade(name, place.Host);
}

void DosChangeDirectory(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = AsciiUpper(path[0]);
    if (letter < 'A' || letter > 'Z' || Dos.Media[DriveIndex(letter)].empty()) {
      Fail(DosInvalidDrive, "change drive", std::string(path.substr(0, 2)));
      return;
    }
    Dos.CurrentDrive = letter;
    if (path.size() == 2) return;
  }
  DosPath resolved;
  MediumPlace place;
  if (!Locate(path, "change directory", resolved, place)) return;
  if (!place.IsFolder) {
    Fail(DosPathNotFound, "change directory", FormatDosPath(resolved));
    return;
  }
  Dos.Directories[DriveIndex(resolved.Drive)] = resolved.Components;
}

std::string DosCurrentDirectory() {
  DosPath path;
  path.Drive = Dos.CurrentDrive;
  path.Components = Dos.Directories[DriveIndex(Dos.CurrentDrive)];
  return FormatDosPath(path);
}

uint16_t DosCurrentDrive() { return static_cast<uint16_t>(Dos.CurrentDrive - 'A'); }

DosStatus IoResult() {
  const DosStatus code = Dos.PendingError;
  Dos.PendingError = DosOk;
  Dos.PendingLocation.clear();
  return code;
}

void IoCheck() {
  if (Dos.PendingError.Ok()) return;
  // "Runtime error NNN at LOCATION." at the cursor, and the code as exit code.
  char number[8];
  std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(Dos.PendingError % 1000));
  const std::string line = std::string("Runtime error ") + number + " at " + Dos.PendingLocation + ".";
  WriteText(line);
  WriteLineEnd();
  std::fprintf(stderr, "tnsetup: %s\n", line.c_str());
  DosExit(Dos.PendingError);
}

DosStatus CommitDisks() { return CommitDrives(); }

void DosExit(int code) { EndProgram(code); }

void StrictClose(DosFile& file) {
  DosClose(file);
  IoCheck();
}

bool DosSameFile(std::string_view dos_path, const DosFile& file) {
  if (!file.IsOpen()) return false;
  DosPath resolved;
  MediumPlace place;
  return LocateDosPath(dos_path, resolved, place) == DosOk && place.Exists && file.Open->IsAt(place);
}
