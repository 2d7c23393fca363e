// Files that tnpack writes appear whole or not at all: each is written to a
// fresh temporary file in its own folder, flushed to the disk, and renamed
// to its name at the end. Nothing is written through a link that stands in
// a folder tnpack writes to, and only a regular file is ever replaced.
#pragma once

#include <sys/types.h>

#include <string>

// A folder open for creating files in it, by descriptor.
struct OutputFolder {
  std::string Path;  // for messages
  int Descriptor = -1;
  ~OutputFolder();
};

// A temporary file being written in an output folder; removed again when it
// is dropped before Commit.
struct TemporaryFile {
  const OutputFolder* Folder = nullptr;
  std::string Name;
  int Descriptor = -1;
  ~TemporaryFile();
};

// Opens path as an output folder; with create, makes it first when it is
// missing (its parent must exist).
bool OpenOutputFolder(const std::string& path, bool create, OutputFolder& folder, std::string& error);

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

// How Commit may treat a file that already has the name.
enum class Existing { Keep, Replace };

// Flushes the temporary file to the disk and renames it to name. With
// Keep an existing entry of that name makes it fail; with Replace it
// replaces a regular file or a link (the link itself, never what it leads
// to), and fails on anything else.
bool Commit(TemporaryFile& file, const std::string& name, Existing existing, std::string& error);

// What stands at name in folder, for refusing early: 0 when nothing does,
// else the S_IFMT bits of the entry itself (a link is not followed).
mode_t EntryType(const OutputFolder& folder, const std::string& name);

// "a folder", "a device", ... for messages about an entry of that type.
const char* EntryTypeText(mode_t type);

// Removes the temporary file being written if the process is ended by
// SIGINT, SIGTERM or SIGHUP, and then ends as the signal would.
void RemoveTemporaryOnSignals();
