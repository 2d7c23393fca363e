// Files that tnpack writes appear whole or not at all: each is written to a
// fresh temporary file in its own folder and renamed to its name once it is
// complete, after its bytes are on the disk. Nothing is written through a
// link that stands in a folder tnpack writes to, and only a regular file is
// ever replaced.
#pragma once

#include <sys/types.h>

#include <string>

// A folder open for creating files in it, by descriptor. While tnpack
// writes temporary files in it, it holds a shared flock on the folder, so
// that another tnpack can tell a killed run's leftovers from a live run's
// files (ClaimForTemporaries).
struct OutputFolder {
  std::string Path;  // for messages
  int Descriptor = -1;
  dev_t Device = 0;  // the file system it is on
  // The shared lock taken and leftovers cleared: a state of the open
  // descriptor, which the writers of temporary files change.
  mutable bool Claimed = false;
  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();
};

// A temporary file being written in an output folder; removed again when it
// is dropped before it is renamed, or when a stop signal ends the process.
struct TemporaryFile {
  const OutputFolder* Folder = nullptr;
  std::string Name;
  int Descriptor = -1;
  int Slot = -1;  // in the list that the signal handler removes
  TemporaryFile() = default;
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  ~TemporaryFile();
  // Closes and removes the file, if there is one.
  void Drop();
};

// Opens path as an output folder; with create, makes it first when it is
// missing (its parent must exist), and made says whether it did.
bool OpenOutputFolder(const std::string& path, bool create, OutputFolder& folder, std::string& error);
bool OpenOutputFolder(const std::string& path, bool create, bool& made, OutputFolder& folder, std::string& error);

// Flushes the folder that holds path to the disk, so that path's entry in
// it is there; a folder that cannot is no error.
void FlushParentFolder(const std::string& path);

// Opens the folder name in parent, making it when it is missing (made says
// so). Refused when name is a link or not a folder.
bool OpenSubfolder(const OutputFolder& parent, const std::string& name, bool& made, OutputFolder& folder,
                   std::string& error);

// Where an archive named path is written: path itself, or the file that a
// link at path leads to, through any chain of links. Refused when that is
// a folder, a device, a FIFO or a socket. folder_path and name are where
// the file is or will be; mode is the existing file's permission bits, or
// -1 when there is none yet.
bool ResolveArchiveTarget(const std::string& path, std::string& folder_path, std::string& name, int& mode,
                          std::string& error);

// A new empty temporary file in folder, named after the file it stands in
// for; mode -1 keeps the default permissions (0666 less the umask).
bool CreateTemporary(const OutputFolder& folder, const std::string& for_name, int mode, TemporaryFile& file,
                     std::string& error);

// How a rename may treat a file that already has the name.
enum class Existing { Keep, Replace };

// Closes the temporary file once it is written; a write error that the
// close reports fails it. The file stays under its temporary name.
bool CloseTemporary(TemporaryFile& file, const std::string& shown, std::string& error);

// Renames the closed temporary file to name. With Keep an existing entry of
// that name makes it fail; with Replace it replaces a regular file or a
// link (the link itself, never what it leads to), and fails on anything
// else. Nothing is flushed: the caller has the bytes on the disk first.
bool RenameTemporary(TemporaryFile& file, const std::string& name, Existing existing, std::string& error);

// One file at its name for good: flushes it to the disk, closes it, renames
// it and flushes its folder.
bool Commit(TemporaryFile& file, const std::string& name, Existing existing, std::string& error);

// What stands at name in folder, for refusing early: 0 when nothing does,
// else the S_IFMT bits of the entry itself (a link is not followed).
mode_t EntryType(const OutputFolder& folder, const std::string& name);

// "a folder", "a device", ... for messages about an entry of that type.
const char* EntryTypeText(mode_t type);

// The stop signals end tnpack as they would, after the temporary files it
// is writing are removed (a signal ignored at the start stays ignored), and
// SIGXFSZ is ignored, so that a write past the file size limit fails with
// a message.
void RemoveTemporaryOnSignals();
