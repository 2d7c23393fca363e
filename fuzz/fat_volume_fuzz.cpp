// The FAT writer against a plain model of the tree in memory.
//
// Input: byte 0 picks the volume (its value mod 3: a FAT12 one of 120
// clusters and a root of 16 entries, a FAT16 one of 4,100 clusters and 32
// root entries, or a FAT32 one of 600 clusters, all of 512-byte clusters,
// so that disks and roots fill up soon); the rest is a sequence of DOS
// operations (create, write, read, close, delete, make directory, open,
// size) on paths drawn from a few names, in up to four open files.
//
// Checked after every operation: the result code is the one the model
// predicts (a full root, a full disk and a write that meets it included:
// what fits is written), and the volume, read by the independent checker
// of the test support, is sound (fsck.fat's checks) and holds exactly the
// model's tree, byte for byte, with the free space the writer reports.
//
// With bit 7 of byte 0 set, the volume is damaged first: the next byte
// counts up to 16 patches of a 16-bit offset into its first 64 KiB and a
// byte. Then the operations only have to end with a DOS code, reading and
// writing nothing outside the volume (the sanitizers watch the FAT in
// memory, the volume's bytes have exactly its size).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/leaf/dos_status.h"
#include "console/pc/fat/fat_volume.h"
#include "fuzz_scratch.h"
#include "support/fat_check.h"

namespace {

constexpr const char* Target = "fat_volume";
constexpr std::size_t MostOperations = 48;
constexpr std::size_t Handles = 4;
// "\xE5X" begins with the byte that marks deleted entries.
const char* const Names[] = {"A", "B.TXT", "DIR", "SUB", "X.Y", "LONGNAME.EXT", "Z", "\xE5X"};

struct Input {
  const uint8_t* Data;
  std::size_t Size;
  std::size_t At = 1;
  bool Empty() const { return At >= Size; }
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }
  // Two bytes, little-endian.
  uint32_t Word() {
    const uint32_t low = Byte();
    return low | uint32_t{Byte()} << 8;
  }
};

using Path = std::vector<std::string>;

std::string Joined(const Path& path) {
  std::string text;
  for (std::size_t i = 0; i < path.size(); ++i) text += (i > 0 ? "/" : "") + path[i];
  return text;
}

std::string Lower(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

struct Model {
  fat_check::Tree Tree;  // as the checker gives it: folders end in "/"
  uint32_t RootEntries = 0;
  bool IsFolder(const Path& path) const { return path.empty() || Tree.count(Joined(path) + "/") != 0; }
  bool IsFile(const Path& path) const { return !path.empty() && Tree.count(Joined(path)) != 0; }
  // 0 when every folder on the way exists, else 3.
  uint16_t Way(const Path& path) const {
    for (std::size_t i = 1; i < path.size(); ++i) {
      if (!IsFolder(Path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i)))) return DosPathNotFound;
    }
    return DosOk;
  }
  std::size_t RootChildren() const {
    return static_cast<std::size_t>(std::count_if(Tree.begin(), Tree.end(), [](const auto& entry) {
      const std::size_t slash = entry.first.find('/');
      return slash == std::string::npos || slash + 1 == entry.first.size();
    }));
  }
};

struct Open {
  bool InUse = false;
  bool Detached = false;  // its file was deleted while it was open
  Path Where;
  FatOpenFile File;
};

void Expect(uint16_t got, uint16_t wanted, const char* what) {
  if (got != wanted) {
    fuzz::Fail(Target, std::string(what) + " gave " + std::to_string(got) + ", expected " + std::to_string(wanted));
  }
}

// Operations on a damaged volume: any DOS code will do, but nothing else.
void Damaged(FatVolume& volume, Input& in) {
  FatOpenFile files[Handles];
  std::vector<uint8_t> buffer(6000);
  for (std::size_t step = 0; step < MostOperations && !in.Empty(); ++step) {
    const uint8_t operation = in.Byte() % 6;
    FatOpenFile& file = files[in.Byte() % Handles];
    Path path(in.Byte() % 3 + 1);
    for (std::string& name : path) name = Names[in.Byte() % 8];
    uint32_t done = 0;
    const uint32_t count = in.Word() % 6000;
    uint16_t code = DosOk;
    switch (operation) {
      case 0: code = volume.Create(path, file); break;
      case 1: code = volume.OpenFile(path, file); break;
      case 2: code = file.Entry == 0 ? DosOk : volume.Write(file, in.Byte() * 97u, buffer.data(), count, done); break;
      case 3: code = file.Entry == 0 ? DosOk : volume.Read(file, in.Byte() * 97u, buffer.data(), count, done); break;
      case 4: code = volume.Remove(path); break;
      default: code = volume.MakeDirectory(path); break;
    }
    if (code != DosOk && code != DosFileNotFound && code != DosPathNotFound && code != DosAccessDenied &&
        code != DosDataError) {
      fuzz::Fail(Target, "a damaged volume gave " + std::to_string(code));
    }
    if (done > count) fuzz::Fail(Target, "more bytes than asked for");
    if (code != DosOk && (operation == 0 || operation == 1)) file = FatOpenFile{};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t kind = data[0] % 3u;
  const int bits = kind == 0 ? 12 : kind == 1 ? 16 : 32;
  const uint32_t root_entries = kind == 0 ? 16 : kind == 1 ? 32 : 0;
  static const std::vector<uint8_t> formatted[3] = {
      fat_check::Format(12, 120, 1, 16), fat_check::Format(16, 4100, 1, 32), fat_check::Format(32, 600, 1, 0)};
  MemoryVolumeBytes bytes(formatted[kind]);
  Input in{data, size};
  const bool damaged = (data[0] & 0x80) != 0;
  if (damaged) {
    for (int patches = in.Byte() % 17; patches > 0; --patches) {
      const std::size_t at = in.Word() % bytes.Bytes.size();
      bytes.Bytes[at] = in.Byte();
    }
  }
  std::string reason;
  std::unique_ptr<FatVolume> volume = FatVolume::Open(bytes, reason);
  if (volume == nullptr) {
    if (damaged) return 0;
    fuzz::Fail(Target, "a formatted volume does not open: " + reason);
  }
  if (damaged) {
    Damaged(*volume, in);
    return 0;
  }
  const uint32_t cluster_bytes = volume->Layout().ClusterBytes;

  Model model;
  model.RootEntries = root_entries;
  Open handles[Handles];
  const auto path_of = [&in](bool any_case) {
    Path path(in.Byte() % 3 + 1);
    for (std::string& name : path) {
      const uint8_t pick = in.Byte();
      name = Names[pick % 8];
      if (any_case && (pick & 0x80) != 0) name = Lower(name);
    }
    return path;
  };
  const auto upper = [](Path path) {
    for (std::string& name : path) {
      for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
    return path;
  };

  for (std::size_t step = 0; step < MostOperations && !in.Empty(); ++step) {
    const uint8_t operation = in.Byte() % 8;
    Open& handle = handles[in.Byte() % Handles];
    const uint64_t free_before = volume->FreeBytes();
    switch (operation) {
      case 0: {  // create
        if (handle.InUse) break;
        const Path path = path_of(false);
        const std::string key = Joined(path);
        const uint16_t got = volume->Create(path, handle.File);
        if (const uint16_t way = model.Way(path); way != DosOk) {
          Expect(got, way, "a create below a missing folder");
        } else if (model.IsFolder(path)) {
          Expect(got, DosAccessDenied, "a create over a folder");
        } else if (model.IsFile(path)) {
          Expect(got, DosOk, "a create over a file");
          model.Tree[key].clear();
        } else {
          const bool root_full = bits != 32 && path.size() == 1 && model.RootChildren() == root_entries;
          if (root_full || (got == DosAccessDenied && free_before == 0)) {
            Expect(got, DosAccessDenied, "a create in a full folder");
          } else {
            Expect(got, DosOk, "a create");
            model.Tree[key] = "";
          }
        }
        if (got == DosOk) {
          handle.InUse = true;
          handle.Where = path;
          volume->NoteOpen(handle.File);
        }
        break;
      }
      case 1: {  // write
        if (!handle.InUse) break;
        if (handle.Detached) {
          uint32_t done = 0;
          Expect(volume->Write(handle.File, 0, "gone", 4, done), DosOk, "a write to a deleted file");
          if (done != 4) fuzz::Fail(Target, "a write to a deleted file was short");
          break;
        }
        std::string& content = model.Tree[Joined(handle.Where)];
        const uint8_t how = in.Byte();
        const uint32_t length = in.Word() % 5000;
        const uint8_t fill = in.Byte();
        const uint32_t current = static_cast<uint32_t>(content.size());
        uint32_t offset = current;
        switch (how % 4) {
          case 1: offset = 0; break;
          case 2: offset = current == 0 ? 0 : how * 131u % current; break;
          case 3: offset = current + 1 + how % 600; break;
          default: break;
        }
        std::string block(length, '\0');
        for (uint32_t i = 0; i < length; ++i) block[i] = static_cast<char>(fill + i * 7);
        uint32_t done = 0;
        Expect(volume->Write(handle.File, offset, block.data(), length, done), DosOk, "a write");
        // What fits: the clusters the file has and those that were free.
        const uint64_t have = (uint64_t{current} + cluster_bytes - 1) / cluster_bytes;
        const uint64_t room = (have + free_before / cluster_bytes) * cluster_bytes;
        // A write of nothing changes nothing, as on a host file.
        const uint64_t end = length == 0 ? current : std::min<uint64_t>(uint64_t{offset} + length, room);
        const uint32_t expected = length > 0 && end > offset ? static_cast<uint32_t>(end - offset) : 0;
        if (done != expected) {
          fuzz::Fail(Target, "a write of " + std::to_string(length) + " wrote " + std::to_string(done) + ", not " +
                                 std::to_string(expected));
        }
        if (end > current) content.resize(static_cast<std::size_t>(end), '\0');
        content.replace(offset < content.size() ? offset : content.size(), done, block, 0, done);
        break;
      }
      case 2: {  // read
        if (!handle.InUse) break;
        if (handle.Detached) {
          char byte = 0;
          uint32_t done = 1;
          Expect(volume->Read(handle.File, 0, &byte, 1, done), DosOk, "a read of a deleted file");
          if (done != 0) fuzz::Fail(Target, "a deleted file still reads");
          break;
        }
        const std::string& content = model.Tree[Joined(handle.Where)];
        const uint32_t offset = in.Byte() * 37u;
        const uint32_t length = in.Word() % 6000;
        std::string got(length, '\0');
        uint32_t done = 0;
        Expect(volume->Read(handle.File, offset, got.data(), length, done), DosOk, "a read");
        const std::string wanted = offset < content.size() ? content.substr(offset, length) : "";
        if (got.substr(0, done) != wanted) fuzz::Fail(Target, "a read gave other bytes than were written");
        break;
      }
      case 3:  // close
        if (!handle.InUse) break;
        volume->NoteClosed(handle.File);
        handle.InUse = false;
        handle.Detached = false;
        break;
      case 4: {  // delete
        const Path path = path_of(true);
        const Path named = upper(path);
        const uint16_t got = volume->Remove(path);
        if (const uint16_t way = model.Way(named); way != DosOk) {
          Expect(got, way, "a delete below a missing folder");
        } else if (model.IsFolder(named)) {
          Expect(got, DosAccessDenied, "a delete of a folder");
        } else if (!model.IsFile(named)) {
          Expect(got, DosFileNotFound, "a delete of a missing file");
        } else {
          Expect(got, DosOk, "a delete");
          model.Tree.erase(Joined(named));
          for (Open& open : handles) {
            if (open.InUse && open.Where == named) open.Detached = true;
          }
        }
        break;
      }
      case 5: {  // make directory
        const Path path = path_of(false);
        const uint16_t got = volume->MakeDirectory(path);
        if (const uint16_t way = model.Way(path); way != DosOk) {
          Expect(got, way, "a new folder below a missing folder");
        } else if (model.IsFolder(path) || model.IsFile(path)) {
          Expect(got, DosAccessDenied, "a new folder on a name that is taken");
        } else {
          const bool root_full = bits != 32 && path.size() == 1 && model.RootChildren() == root_entries;
          if (root_full || (got == DosAccessDenied && free_before < 2ull * cluster_bytes)) {
            Expect(got, DosAccessDenied, "a new folder where there is no room");
          } else {
            Expect(got, DosOk, "a new folder");
            model.Tree[Joined(path) + "/"] = "";
          }
        }
        break;
      }
      case 6: {  // open
        if (handle.InUse) break;
        const Path path = path_of(true);
        const Path named = upper(path);
        const uint16_t got = volume->OpenFile(path, handle.File);
        if (const uint16_t way = model.Way(named); way != DosOk) {
          Expect(got, way, "an open below a missing folder");
        } else if (model.IsFolder(named)) {
          Expect(got, DosAccessDenied, "an open of a folder");
        } else if (!model.IsFile(named)) {
          Expect(got, DosFileNotFound, "an open of a missing file");
        } else {
          Expect(got, DosOk, "an open");
          handle.InUse = true;
          handle.Where = named;
          volume->NoteOpen(handle.File);
        }
        break;
      }
      default: {  // size
        if (!handle.InUse) break;
        uint32_t got = 0;
        Expect(volume->Size(handle.File, got), DosOk, "a size");
        if (got != (handle.Detached ? 0 : model.Tree[Joined(handle.Where)].size())) {
          fuzz::Fail(Target, "the size is not the model's");
        }
        break;
      }
    }
    fat_check::Tree tree;
    uint64_t free_bytes = 0;
    const std::string fault = fat_check::Check(bytes.Bytes, tree, &free_bytes);
    if (!fault.empty()) fuzz::Fail(Target, "the volume is not sound: " + fault);
    if (tree != model.Tree) fuzz::Fail(Target, "the volume's tree is not the model's");
    if (free_bytes != volume->FreeBytes()) fuzz::Fail(Target, "the free space is not what the FAT says");
  }
  return 0;
}
