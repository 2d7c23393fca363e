// extract: expands every member below a folder. Each member is decoded into
// a temporary file beside its name; once all are written (or one failed),
// the files written in full are renamed to their names, so that a failure
// or a signal never leaves a name short. With the flush they first go to
// the disk with one flush of each file system, and each folder is flushed
// once after the renames, so that a crash too leaves every name either as
// it was or holding the whole member, without a flush per member.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "tools/tnpack/archive_reader.h"
#include "tools/tnpack/commands.h"
#include "tools/tnpack/output_files.h"

namespace {

// Decoded bytes written to a file, gathered into writes of up to
// GatherSize bytes (the decoder gives 25,000 at a time). When the file is
// to be flushed, its writing to the disk is started at every write, so
// that it goes on while the rest is decoded and the flush at the end finds
// little left to wait for.
struct FileSink : DecodedSink {
  static constexpr size_t GatherSize = 1 << 20;
  int Descriptor;
  std::string Shown;
  bool Writeback;
  std::vector<uint8_t>& Gathered;  // the extract's, reused for every member
  uint64_t Written = 0;
  FileSink(int descriptor, std::string shown, bool writeback, std::vector<uint8_t>& gathered)
      : Descriptor(descriptor), Shown(std::move(shown)), Writeback(writeback), Gathered(gathered) {
    Gathered.clear();
  }
  bool Take(const uint8_t* data, size_t size, std::string& error) override {
    if (Gathered.size() + size > GatherSize && !Finish(error)) return false;
    if (size >= GatherSize) return Write(data, size, error);
    Gathered.insert(Gathered.end(), data, data + size);
    return true;
  }
  // Writes what is gathered.
  bool Finish(std::string& error) {
    const bool written = Write(Gathered.data(), Gathered.size(), error);
    Gathered.clear();
    return written;
  }

 private:
  bool Write(const uint8_t* data, size_t size, std::string& error) {
    const uint64_t start = Written;
    while (size > 0) {
      const ssize_t done = ::write(Descriptor, data, size);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        error = "cannot write " + Shown + ": " + (done < 0 ? std::strerror(errno) : "nothing written");
        return false;
      }
      data += done;
      size -= size_t(done);
      Written += uint64_t(done);
    }
    // Only a hint: the flush at the end is what counts.
    if (Writeback && Written > start) {
      ::sync_file_range(Descriptor, off_t(start), off_t(Written - start), SYNC_FILE_RANGE_WRITE);
    }
    return true;
  }
};

// The folders an extract writes to, each opened once: DIR and the folders
// below it that member names lead to, made as they are first needed.
class FolderTree {
 public:
  bool Open(const std::string& path, std::string& error) {
    auto root = std::make_unique<OutputFolder>();
    if (!OpenOutputFolder(path, true, RootMade, *root, error)) return false;
    folders_[""] = std::move(root);
    return true;
  }

  // DIR was made by this run: its entry in its parent must reach the disk.
  bool RootMade = false;

  // The folder that holds a member's file: parts less the last, below DIR.
  const OutputFolder* Reach(const std::vector<std::string>& parts, std::string& error) {
    const OutputFolder* folder = folders_[""].get();
    std::string key;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      key += "/" + parts[i];
      auto& slot = folders_[key];
      if (slot == nullptr) {
        auto next = std::make_unique<OutputFolder>();
        bool made = false;
        if (!OpenSubfolder(*folder, parts[i], made, *next, error)) {
          folders_.erase(key);
          return nullptr;
        }
        // The new folder's entry in its parent must reach the disk too.
        if (made) Touched.insert(folder);
        slot = std::move(next);
      }
      folder = slot.get();
    }
    return folder;
  }

  const OutputFolder& Root() { return *folders_[""]; }

  // Folders whose entries changed in this run.
  std::set<const OutputFolder*> Touched;

 private:
  std::map<std::string, std::unique_ptr<OutputFolder>> folders_;
};

// A member written in full to its temporary file, waiting for its name.
struct Written {
  TemporaryFile File;
  std::string Name;  // in File.Folder
};

// Puts the members written in full at their names; false after the first
// rename that fails, and the files after it are dropped.
bool PlaceWritten(std::vector<Written>& written, FolderTree& tree, bool force, bool flush) {
  std::string error;
  if (flush) {
    std::set<dev_t> flushed;
    for (const Written& w : written) {
      const OutputFolder& folder = *w.File.Folder;
      if (!flushed.insert(folder.Device).second) continue;
      if (::syncfs(folder.Descriptor) != 0) {
        Complain("cannot write to the disk of " + folder.Path + ": " + std::strerror(errno));
        return false;
      }
    }
  }
  bool placed = true;
  for (Written& w : written) {
    const OutputFolder* folder = w.File.Folder;
    if (!RenameTemporary(w.File, w.Name, force ? Existing::Replace : Existing::Keep, error)) {
      Complain(error);
      placed = false;
      break;
    }
    tree.Touched.insert(folder);
  }
  written.clear();
  // The new names on the disk too; a folder that cannot is no error.
  if (flush) {
    for (const OutputFolder* folder : tree.Touched) ::fsync(folder->Descriptor);
    if (tree.RootMade) FlushParentFolder(tree.Root().Path);
  }
  return placed;
}

// Decodes every member into its temporary file; false at the first that
// cannot be extracted. Without the flush each is renamed at once, else it
// waits in written for the flush.
bool WriteMembers(ArchiveReader& reader, const std::string& folder_path, FolderTree& tree, bool force, bool flush,
                  std::vector<Written>& written) {
  // The names given a file in this run: a later member of the same name
  // replaces the earlier one only with force.
  std::set<std::pair<const OutputFolder*, std::string>> claimed;
  std::vector<uint8_t> gathered;
  gathered.reserve(FileSink::GatherSize);
  std::string error;
  for (;;) {
    ArchiveMemberHeader header;
    const HeaderRead read = NextHeader(reader, header, error);
    if (read == HeaderRead::End) return true;
    if (read == HeaderRead::Fault) {
      Complain(reader.Path + ": " + error);
      return false;
    }
    const MemberNameFault fault = FindMemberNameFault(header);
    if (fault != MemberNameFault::None) {
      Complain(reader.Path + ": " + MemberLabel(reader, header) + ": " + MemberNameFaultText(fault) +
               "; not extracted");
      return false;
    }
    const std::vector<std::string> parts = MemberPathParts(MemberName(header));
    std::string shown = folder_path;
    for (const std::string& part : parts) shown += "/" + part;
    const OutputFolder* folder = tree.Reach(parts, error);
    if (folder == nullptr) {
      Complain(error);
      return false;
    }
    const std::string& name = parts.back();
    // Renamed only at the end, a member is looked at first, so that a name
    // that cannot be given stops the run before the rest is written.
    if (flush) {
      const mode_t type = EntryType(*folder, name);
      if (!force && (type != 0 || claimed.count({folder, name}) > 0)) {
        Complain(shown + " exists (--force replaces it)");
        return false;
      }
      if (type != 0 && type != S_IFREG && type != S_IFLNK) {
        Complain("will not replace " + shown + ", " + EntryTypeText(type));
        return false;
      }
    }
    Written member;
    member.Name = name;
    if (!CreateTemporary(*folder, name, -1, member.File, error)) {
      Complain(error);
      return false;
    }
    FileSink sink(member.File.Descriptor, shown, flush, gathered);
    DecodedMember decoded;
    if (!DecodeMember(reader, header, sink, decoded, error) || !sink.Finish(error)) {
      Complain(reader.Path + ": " + MemberLabel(reader, header) + ": " + error + "; " + shown + " not written");
      return false;
    }
    if (!CloseTemporary(member.File, shown, error)) {
      Complain(error);
      return false;
    }
    if (!flush) {
      // Named at once: the rename itself refuses a name that is taken.
      if (!RenameTemporary(member.File, name, force ? Existing::Replace : Existing::Keep, error)) {
        Complain(error);
        return false;
      }
      continue;
    }
    claimed.insert({folder, name});
    written.push_back(std::move(member));
  }
}

}  // namespace

int ExtractArchive(const std::string& path, const std::string& folder_path, bool force, bool flush) {
  ArchiveReader reader;
  FolderTree tree;
  std::string error;
  if (!OpenArchive(path, reader, error) || !tree.Open(folder_path, error)) {
    Complain(error);
    return 1;
  }
  std::vector<Written> written;
  const bool complete = WriteMembers(reader, folder_path, tree, force, flush, written);
  // The members before a failure are extracted all the same.
  const bool placed = PlaceWritten(written, tree, force, flush);
  return complete && placed ? 0 : 1;
}
