// The FAT volume: written, against a plain model of the tree in memory and
// the independent checker of the test support; and read, as a diskette
// drive reads it, on any image.
//
// Byte 0 picks what the rest is. With bit 6 set the rest is an image, and
// bits 0 to 2 are its padding (1 to 4 pad it with zeros to 160, 180, 320 or
// 360 KB, so that the old diskettes, known by their size, are reached from
// small inputs; anything else takes the image as it is). Otherwise bits 0
// and 1 pick the volume written (0: FAT12 of 120 clusters and a root of 16
// entries, 1: FAT16 of 4,100 clusters and 32 root entries, 2 or 3: FAT32
// of 600 clusters, all of 512-byte clusters, so that disks and roots fill
// up soon), and the rest is a sequence of DOS operations (create, write,
// read, close, delete, make directory, open, size) on paths drawn from a
// few names, in up to four open files.
//
// Written, checked after every operation: the result code is the one the
// model predicts (a full root, a full disk and a write that meets it
// included: what fits is written), and the volume, read by the checker, is
// sound (fsck.fat's checks) and holds exactly the model's tree, byte for
// byte, with the free space the writer reports. With bit 7 of byte 0 set,
// the volume is damaged first: the next byte counts up to 16 patches of a
// 16-bit offset into its first 64 KiB and a byte. Then the operations only
// have to end with a DOS code, reading and writing nothing outside the
// volume (the sanitizers watch the FAT in memory, the volume's bytes have
// exactly its size).
//
// Read, checked on an image that opens: its layout holds together (FAT12 or
// FAT16 by its number of clusters, FAT32 by its boot sector); every folder
// reachable from the root lists with 0 or 154, and every name it lists
// that is stored as DOS stores an 8.3 name is found again by a lookup, as
// the first entry of that name; every file
// opens with 0 or 154 (5 for folders), and an open file's chain, followed
// here by plain arithmetic in the image's FAT, has exactly the clusters
// its size needs, all in the data area; reading it whole, and in pieces of
// odd lengths from an odd offset, gives the bytes at those clusters in the
// image, or 154 when they run past the image's end, and never more than
// the file holds. Nothing is written. The image's buffer has exactly the
// image's size, so any read outside it is seen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/leaf/dos_name.h"
#include "console/leaf/dos_status.h"
#include "console/leaf/text.h"
#include "console/pc/fat/fat_volume.h"
#include "fuzz_scratch.h"
#include "support/fat_check.h"
#include "support/memory_volume_bytes.h"

namespace {

constexpr const char* Target = "fat_volume";
constexpr uint8_t DamagedBit = 0x80, ImageBit = 0x40, StraysBit = 0x20;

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

// A volume's bytes that remember where they were written, so that the
// next input starts from the formatted volume again without copying all of
// it (the largest volume is 34 MB).
class TrackedBytes final : public VolumeBytes {
 public:
  explicit TrackedBytes(std::vector<uint8_t> formatted) : Bytes(formatted), formatted_(std::move(formatted)) {}
  uint64_t Size() const override { return Bytes.size(); }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override {
    if (offset > Bytes.size() || count > Bytes.size() - offset) return DosDataError;
    std::memcpy(bytes, Bytes.data() + offset, count);
    return DosOk;
  }
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) override {
    if (offset > Bytes.size() || count > Bytes.size() - offset) return DosDataError;
    written_.emplace_back(offset, count);
    std::memcpy(Bytes.data() + offset, bytes, count);
    return DosOk;
  }
  DosStatus Flush() override { return DosOk; }
  // Every byte written since as it was formatted.
  void Restore() {
    for (const auto& [offset, count] : written_) {
      std::memcpy(Bytes.data() + offset, formatted_.data() + offset, count);
    }
    written_.clear();
  }
  std::vector<uint8_t> Bytes;

 private:
  std::vector<uint8_t> formatted_;
  std::vector<std::pair<uint64_t, std::size_t>> written_;
};

// --- Written --------------------------------------------------------------

constexpr std::size_t MostOperations = 48;
constexpr std::size_t Handles = 4;
// "\xE5X" begins with the byte that marks deleted entries.
const char* const Names[] = {"A", "B.TXT", "DIR", "SUB", "X.Y", "LONGNAME.EXT", "Z", "\xE5X"};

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

Path Upper(Path path) {
  for (std::string& name : path) name = UpperCase(name);
  return path;
}

struct TreeModel {
  fat_check::Tree Tree;  // as the checker gives it: folders end in "/"
  int Bits = 0;
  uint32_t RootEntries = 0;
  bool IsFolder(const Path& path) const { return path.empty() || Tree.count(Joined(path) + "/") != 0; }
  bool IsFile(const Path& path) const { return !path.empty() && Tree.count(Joined(path)) != 0; }
  // 0 when every folder on the way exists, else 3.
  DosStatus Way(const Path& path) const {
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
  // A new entry at path finds no room in a full fixed root.
  bool RootFull(const Path& path) const { return Bits != 32 && path.size() == 1 && RootChildren() == RootEntries; }
};

struct Open {
  bool InUse = false;
  bool Detached = false;  // its file was deleted while it was open
  Path Where;
  FatOpenFile File;
};

// One run of operations on a sound volume, with the model beside it.
struct Run {
  FatVolume& Volume;
  TrackedBytes& Bytes;
  Input& In;
  TreeModel Model;
  Open Opened[Handles];
  uint64_t FreeBefore = 0;  // the volume's free bytes before the operation
};

void Expect(DosStatus got, DosStatus wanted, const char* what) {
  if (got != wanted) {
    fuzz::Fail(Target, std::string(what) + " gave " + std::to_string(got) + ", expected " + std::to_string(wanted));
  }
}

// A path of one to three names; with any_case, some in lower case.
Path PathOf(Input& in, bool any_case) {
  Path path(in.Byte() % 3 + 1);
  for (std::string& name : path) {
    const uint8_t pick = in.Byte();
    name = Names[pick % 8];
    if (any_case && (pick & 0x80) != 0) name = Lower(name);
  }
  return path;
}

void Create(Run& run, Open& handle) {
  if (handle.InUse) return;
  const Path path = PathOf(run.In, false);
  const DosStatus got = run.Volume.Create(path, handle.File);
  if (const DosStatus way = run.Model.Way(path); way != DosOk) {
    Expect(got, way, "a create below a missing folder");
  } else if (run.Model.IsFolder(path)) {
    Expect(got, DosAccessDenied, "a create over a folder");
  } else if (run.Model.IsFile(path)) {
    Expect(got, DosOk, "a create over a file");
    run.Model.Tree[Joined(path)].clear();
  } else if (run.Model.RootFull(path) || (got == DosAccessDenied && run.FreeBefore == 0)) {
    Expect(got, DosAccessDenied, "a create in a full folder");
  } else {
    Expect(got, DosOk, "a create");
    run.Model.Tree[Joined(path)] = "";
  }
  if (got == DosOk) {
    handle.InUse = true;
    handle.Where = path;
    run.Volume.NoteOpen(handle.File);
  }
}

// Where a write goes, from how: at the end, at 0, inside, past the end.
uint32_t WriteOffset(uint8_t how, uint32_t size) {
  switch (how % 4) {
    case 1: return 0;
    case 2: return size == 0 ? 0 : how * 131u % size;
    case 3: return size + 1 + how % 600;
    default: return size;
  }
}

void Write(Run& run, Open& handle) {
  if (!handle.InUse) return;
  uint32_t done = 0;
  if (handle.Detached) {
    Expect(run.Volume.Write(handle.File, 0, "gone", 4, done), DosOk, "a write to a deleted file");
    if (done != 4) fuzz::Fail(Target, "a write to a deleted file was short");
    return;
  }
  std::string& content = run.Model.Tree[Joined(handle.Where)];
  const uint8_t how = run.In.Byte();
  const uint32_t length = run.In.Word() % 5000;
  const uint8_t fill = run.In.Byte();
  const uint32_t current = static_cast<uint32_t>(content.size());
  const uint32_t offset = WriteOffset(how, current);
  std::string block(length, '\0');
  for (uint32_t i = 0; i < length; ++i) block[i] = static_cast<char>(fill + i * 7);
  Expect(run.Volume.Write(handle.File, offset, block.data(), length, done), DosOk, "a write");
  // What fits: the clusters the file has and those that were free.
  const uint32_t cluster_bytes = run.Volume.Layout().ClusterBytes;
  const uint64_t have = (uint64_t{current} + cluster_bytes - 1) / cluster_bytes;
  const uint64_t room = (have + run.FreeBefore / cluster_bytes) * cluster_bytes;
  // A write of nothing changes nothing, as on a host file.
  const uint64_t end = length == 0 ? current : std::min<uint64_t>(uint64_t{offset} + length, room);
  const uint32_t expected = length > 0 && end > offset ? static_cast<uint32_t>(end - offset) : 0;
  if (done != expected) {
    fuzz::Fail(Target, "a write of " + std::to_string(length) + " wrote " + std::to_string(done) + ", not " +
                           std::to_string(expected));
  }
  if (end > current) content.resize(static_cast<std::size_t>(end), '\0');
  content.replace(offset < content.size() ? offset : content.size(), done, block, 0, done);
}

void Read(Run& run, Open& handle) {
  if (!handle.InUse) return;
  uint32_t done = 0;
  if (handle.Detached) {
    char byte = 0;
    Expect(run.Volume.Read(handle.File, 0, &byte, 1, done), DosOk, "a read of a deleted file");
    if (done != 0) fuzz::Fail(Target, "a deleted file still reads");
    return;
  }
  const std::string& content = run.Model.Tree[Joined(handle.Where)];
  const uint32_t offset = run.In.Byte() * 37u;
  const uint32_t length = run.In.Word() % 6000;
  std::string got(length, '\0');
  Expect(run.Volume.Read(handle.File, offset, got.data(), length, done), DosOk, "a read");
  const std::string wanted = offset < content.size() ? content.substr(offset, length) : "";
  if (got.substr(0, done) != wanted) fuzz::Fail(Target, "a read gave other bytes than were written");
}

void Close(Run& run, Open& handle) {
  if (!handle.InUse) return;
  run.Volume.NoteClosed(handle.File);
  handle.InUse = false;
  handle.Detached = false;
}

void Delete(Run& run, Open&) {
  const Path path = PathOf(run.In, true);
  const Path named = Upper(path);
  const DosStatus got = run.Volume.Remove(path);
  if (const DosStatus way = run.Model.Way(named); way != DosOk) {
    Expect(got, way, "a delete below a missing folder");
  } else if (run.Model.IsFolder(named)) {
    Expect(got, DosAccessDenied, "a delete of a folder");
  } else if (!run.Model.IsFile(named)) {
    Expect(got, DosFileNotFound, "a delete of a missing file");
  } else {
    Expect(got, DosOk, "a delete");
    run.Model.Tree.erase(Joined(named));
    for (Open& open : run.Opened) {
      if (open.InUse && open.Where == named) open.Detached = true;
    }
  }
}

void MakeDirectory(Run& run, Open&) {
  const Path path = PathOf(run.In, false);
  const DosStatus got = run.Volume.MakeDirectory(path);
  const uint32_t cluster_bytes = run.Volume.Layout().ClusterBytes;
  if (const DosStatus way = run.Model.Way(path); way != DosOk) {
    Expect(got, way, "a new folder below a missing folder");
  } else if (run.Model.IsFolder(path) || run.Model.IsFile(path)) {
    Expect(got, DosAccessDenied, "a new folder on a name that is taken");
  } else if (run.Model.RootFull(path) || (got == DosAccessDenied && run.FreeBefore < 2ull * cluster_bytes)) {
    Expect(got, DosAccessDenied, "a new folder where there is no room");
  } else {
    Expect(got, DosOk, "a new folder");
    run.Model.Tree[Joined(path) + "/"] = "";
  }
}

void OpenExisting(Run& run, Open& handle) {
  if (handle.InUse) return;
  const Path path = PathOf(run.In, true);
  const Path named = Upper(path);
  const DosStatus got = run.Volume.OpenFile(path, handle.File);
  if (const DosStatus way = run.Model.Way(named); way != DosOk) {
    Expect(got, way, "an open below a missing folder");
  } else if (run.Model.IsFolder(named)) {
    Expect(got, DosAccessDenied, "an open of a folder");
  } else if (!run.Model.IsFile(named)) {
    Expect(got, DosFileNotFound, "an open of a missing file");
  } else {
    Expect(got, DosOk, "an open");
    handle.InUse = true;
    handle.Where = named;
    run.Volume.NoteOpen(handle.File);
  }
}

void Size(Run& run, Open& handle) {
  if (!handle.InUse) return;
  uint32_t got = 0;
  Expect(run.Volume.Size(handle.File, got), DosOk, "a size");
  if (got != (handle.Detached ? 0 : run.Model.Tree[Joined(handle.Where)].size())) {
    fuzz::Fail(Target, "the size is not the model's");
  }
}

// The volume's own view, its kept folders, against the checker's reading
// of the bytes: every folder lists exactly its entries, with their sizes.
void CheckListings(const Run& run, const fat_check::Tree& tree) {
  std::map<std::string, std::map<std::string, std::string>> folders;  // folder path -> name -> "/" or the size
  folders[""];
  for (const auto& [path, bytes] : tree) {
    const bool folder = path.back() == '/';
    const std::string own = folder ? path.substr(0, path.size() - 1) : path;
    const std::size_t slash = own.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : own.substr(0, slash);
    folders[parent][own.substr(slash + 1)] = folder ? "/" : std::to_string(bytes.size());
    if (folder) folders[own];
  }
  for (const auto& [folder, expected] : folders) {
    Path path;
    for (std::size_t at = 0; at < folder.size();) {
      const std::size_t slash = std::min(folder.find('/', at), folder.size());
      path.push_back(folder.substr(at, slash - at));
      at = slash + 1;
    }
    std::vector<std::pair<std::string, FatNode>> entries;
    if (run.Volume.List(path, entries) != DosOk) fuzz::Fail(Target, "a folder does not list: " + folder);
    std::map<std::string, std::string> listed;
    for (const auto& [name, node] : entries) listed[name] = node.IsDirectory ? "/" : std::to_string(node.Size);
    if (listed != expected) fuzz::Fail(Target, "the volume lists other entries than its bytes hold in " + folder);
  }
}

// The volume as the checker reads it: sound, the model's tree, the free
// space the writer reports.
void CheckVolume(const Run& run) {
  fat_check::Tree tree;
  uint64_t free_bytes = 0;
  const std::string fault = fat_check::Check(run.Bytes.Bytes, tree, &free_bytes);
  if (!fault.empty()) fuzz::Fail(Target, "the volume is not sound: " + fault);
  if (tree != run.Model.Tree) fuzz::Fail(Target, "the volume's tree is not the model's");
  if (free_bytes != run.Volume.FreeBytes()) fuzz::Fail(Target, "the free space is not what the FAT says");
  CheckListings(run, tree);
}

using Operation = void (*)(Run&, Open&);
constexpr Operation Operations[] = {Create, Write, Read, Close, Delete, MakeDirectory, OpenExisting, Size};

void Written(FatVolume& volume, TrackedBytes& bytes, Input& in, int bits, uint32_t root_entries) {
  Run run{volume, bytes, in, {}, {}, 0};
  run.Model.Bits = bits;
  run.Model.RootEntries = root_entries;
  for (std::size_t step = 0; step < MostOperations && !in.Empty(); ++step) {
    const Operation operation = Operations[in.Byte() % std::size(Operations)];
    Open& handle = run.Opened[in.Byte() % Handles];
    run.FreeBefore = volume.FreeBytes();
    operation(run, handle);
    CheckVolume(run);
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
    DosStatus code = DosOk;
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

// A volume to write, formatted once by the checker's plain formatter.
struct Formatted {
  int Bits;
  uint32_t RootEntries;
  TrackedBytes Bytes;
};

// FAT32 of 66,136 clusters whose clusters 3 to 65,537 are marked bad, so
// that the 600 it has free lie above 65,535 and need an entry's high 16
// bits.
std::vector<uint8_t> HighClusters() {
  constexpr uint32_t Clusters = 66136, FirstFree = 65538;
  std::vector<uint8_t> bytes = fat_check::Format(32, Clusters, 1, 0);
  const uint32_t reserved = bytes[14] | uint32_t{bytes[15]} << 8;
  uint32_t fat_sectors = 0;
  std::memcpy(&fat_sectors, bytes.data() + 36, 4);
  for (uint64_t fat = uint64_t{reserved} * 512; fat < (reserved + 2ull * fat_sectors) * 512;
       fat += uint64_t{fat_sectors} * 512) {
    for (uint32_t cluster = 3; cluster < FirstFree; ++cluster) {
      const uint32_t bad = 0x0FFFFFF7;
      std::memcpy(bytes.data() + fat + 4 * uint64_t{cluster}, &bad, 4);
    }
  }
  const uint32_t free_count = Clusters + 2 - FirstFree, next_free = FirstFree;
  std::memcpy(bytes.data() + 512 + 488, &free_count, 4);
  std::memcpy(bytes.data() + 512 + 492, &next_free, 4);
  return bytes;
}

Formatted& FormattedVolume(std::size_t kind) {
  static Formatted volumes[] = {{12, 16, TrackedBytes(fat_check::Format(12, 120, 1, 16))},
                                {16, 32, TrackedBytes(fat_check::Format(16, 4100, 1, 32))},
                                {32, 0, TrackedBytes(fat_check::Format(32, 600, 1, 0))},
                                {32, 0, TrackedBytes(HighClusters())}};
  return volumes[kind];
}

// Entries beyond the end of the root, in every slot after its first: no
// one sees them, and no new entry may bring them to light.
void PutStrays(TrackedBytes& bytes) {
  std::string reason;
  const std::unique_ptr<FatVolume> volume = FatVolume::Open(bytes, reason);
  const FatLayout& g = volume->Layout();
  const uint64_t root = g.FatBits == 32 ? g.DataOffset + uint64_t{g.RootCluster - 2} * g.ClusterBytes : g.RootOffset;
  const uint32_t slots = g.FatBits == 32 ? g.ClusterBytes / 32 : g.RootEntries;
  for (uint32_t slot = 1; slot < slots; ++slot) {
    uint8_t raw[32] = {};
    std::memcpy(raw, ("STRAY" + std::to_string(100 + slot) + "   ").data(), 11);
    raw[11] = 0x20;
    if (bytes.Write(root + 32 * uint64_t{slot}, raw, sizeof raw) != DosOk) fuzz::Fail(Target, "no room for strays");
  }
}

int WriteVolume(const uint8_t* data, std::size_t size) {
  Formatted& formatted = FormattedVolume(data[0] & 3u);
  TrackedBytes& bytes = formatted.Bytes;
  bytes.Restore();
  Input in{data, size};
  if ((data[0] & StraysBit) != 0) PutStrays(bytes);
  const bool damaged = (data[0] & DamagedBit) != 0;
  if (damaged) {
    for (int patches = in.Byte() % 17; patches > 0; --patches) {
      const std::size_t at = in.Word() % bytes.Bytes.size();
      const uint8_t patch = in.Byte();
      IgnoreStatus(bytes.Write(at, &patch, 1));  // inside the volume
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
  } else {
    Written(*volume, bytes, in, formatted.Bits, formatted.RootEntries);
  }
  return 0;
}

// --- Read -----------------------------------------------------------------

constexpr std::size_t PaddedSizes[] = {163840, 184320, 327680, 368640};
// A damaged image can make a folder its own subfolder: the walk stops
// somewhere.
constexpr std::size_t DeepestFolder = 8;
constexpr std::size_t MostFolders = 64;

// An image's bytes in a buffer of exactly their size, which nothing may
// write.
class ImageBytes final : public VolumeBytes {
 public:
  ImageBytes(const uint8_t* data, std::size_t size, std::size_t padded) : bytes_(new uint8_t[padded]()), size_(padded) {
    std::copy(data, data + size, bytes_.get());
  }
  uint64_t Size() const override { return size_; }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override {
    if (offset > size_ || count > size_ - offset) return DosDataError;
    std::copy(bytes_.get() + offset, bytes_.get() + offset + count, static_cast<uint8_t*>(bytes));
    return DosOk;
  }
  DosStatus Write(uint64_t, const void*, std::size_t) override { fuzz::Fail(Target, "a read wrote to the image"); }
  DosStatus Flush() override { return DosOk; }
  const uint8_t* Data() const { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  std::size_t size_;
};

struct Walk {
  FatVolume& Volume;
  const ImageBytes& Image;
  uint32_t Seed;
  std::size_t Folders = 0;
};

uint32_t NextPiece(uint32_t& seed) {
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return 1 + seed % 700;
}

// The FAT's entry for cluster, read from the image by plain arithmetic.
uint32_t FatEntryOf(const Walk& walk, uint32_t cluster) {
  const FatLayout& g = walk.Volume.Layout();
  const uint8_t* fat = walk.Image.Data() + g.FatOffset;
  if (g.FatBits == 12) {
    const uint64_t at = cluster + cluster / 2;
    const uint32_t pair = fat[at] | uint32_t{fat[at + 1]} << 8;
    return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
  }
  if (g.FatBits == 16) return fat[2 * cluster] | uint32_t{fat[2 * cluster + 1]} << 8;
  uint32_t value = 0;
  std::memcpy(&value, fat + 4 * uint64_t{cluster}, 4);
  return value & 0x0FFFFFFF;
}

// The chain of a file that opened: exactly the clusters its size needs, in
// the data area, the last one marked as the end.
std::vector<uint32_t> ChainOf(const Walk& walk, const FatNode& node) {
  const FatLayout& g = walk.Volume.Layout();
  const uint32_t end_mark = g.FatBits == 12 ? 0xFF8 : g.FatBits == 16 ? 0xFFF8 : 0x0FFFFFF8;
  const uint64_t clusters = (uint64_t{node.Size} + g.ClusterBytes - 1) / g.ClusterBytes;
  std::vector<uint32_t> chain;
  uint32_t cluster = node.FirstCluster;
  for (uint64_t i = 0; i < clusters; ++i) {
    if (cluster < 2 || cluster > g.ClusterCount + 1) fuzz::Fail(Target, "an open file's chain leaves the data area");
    chain.push_back(cluster);
    cluster = FatEntryOf(walk, cluster);
  }
  if (clusters > 0 && cluster < end_mark) fuzz::Fail(Target, "an open file's chain runs on past its size");
  if (clusters == 0 && node.FirstCluster != 0) fuzz::Fail(Target, "an empty file with a cluster opened");
  return chain;
}

// The file's bytes as they stand in the image, up to the image's end;
// false when the file runs past it.
bool Expected(const Walk& walk, const FatNode& node, const std::vector<uint32_t>& chain, std::string& bytes) {
  const FatLayout& g = walk.Volume.Layout();
  const uint64_t image_size = walk.Image.Size();
  bytes.clear();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const uint64_t start = g.DataOffset + uint64_t{chain[i] - 2u} * g.ClusterBytes;
    const uint64_t wanted = std::min<uint64_t>(g.ClusterBytes, node.Size - i * uint64_t{g.ClusterBytes});
    const uint64_t there = start >= image_size ? 0 : std::min<uint64_t>(wanted, image_size - start);
    bytes.append(reinterpret_cast<const char*>(walk.Image.Data() + start), static_cast<std::size_t>(there));
    if (there < wanted) return false;
  }
  return true;
}

// Reads from offset in pieces, until the end of the file or of its bytes
// in the image, checking each piece against expected; the pieces' lengths
// come from pieces.
void ReadInPieces(Walk& walk, FatOpenFile& file, uint32_t size, const std::string& expected, uint32_t offset,
                  const std::function<uint32_t()>& pieces) {
  std::vector<char> buffer;
  while (true) {
    const uint32_t piece = pieces();
    const uint64_t wanted = std::min<uint64_t>(piece, size > offset ? size - offset : 0);
    const bool past_end = offset + wanted > expected.size();  // only when the file runs past the image
    buffer.resize(piece);
    uint32_t done = 0;
    const DosStatus got = walk.Volume.Read(file, offset, buffer.data(), piece, done);
    if (got != (past_end ? DosDataError : DosOk)) fuzz::Fail(Target, "a read gave " + std::to_string(got));
    if (past_end ? done >= wanted : done != wanted) fuzz::Fail(Target, "a read of the wrong length");
    if (std::string(buffer.data(), done) != expected.substr(std::min<std::size_t>(offset, expected.size()), done)) {
      fuzz::Fail(Target, "a read gave other bytes than the image holds");
    }
    if (past_end || done < piece) return;
    offset += done;
  }
}

void CheckFile(Walk& walk, const Path& path, const FatNode& node) {
  FatOpenFile file;
  const DosStatus code = walk.Volume.OpenFile(path, file);
  if (node.IsDirectory) {
    if (code != DosAccessDenied) fuzz::Fail(Target, "a folder opened with " + std::to_string(code));
    return;
  }
  if (code == DosDataError) return;
  if (code != DosOk) fuzz::Fail(Target, "a listed file opened with " + std::to_string(code));
  uint32_t size = 0;
  if (walk.Volume.Size(file, size) != DosOk || size != node.Size) fuzz::Fail(Target, "an open file's size");
  const std::vector<uint32_t> chain = ChainOf(walk, node);
  std::string expected;
  const bool inside = Expected(walk, node, chain, expected);
  // Whole: in one read (the file lies in the image, so it is no larger),
  // or in reads of 64 KB up to the part past the image's end.
  const uint32_t whole = inside ? size + 100 : 65536;
  ReadInPieces(walk, file, size, expected, 0, [whole] { return whole; });
  // In pieces of odd lengths from an odd offset.
  // (Past the image's end the expected bytes stop: start before that.)
  const std::size_t readable = expected.size();
  uint32_t offset = readable > 0 ? static_cast<uint32_t>(walk.Seed % readable) : 0;
  if (offset % 2 == 0 && offset + 1 < readable) ++offset;
  ReadInPieces(walk, file, size, expected, offset, [&walk] { return NextPiece(walk.Seed); });
}

// The entry's name is stored as DOS stores one: each part from its first
// byte, blanks only to pad it, no dot.
bool StoredAsDos(const uint8_t* raw) {
  for (const auto& [begin, end] : {std::pair{0, 8}, std::pair{8, 11}}) {
    bool padding = false;
    for (int at = begin; at < end; ++at) {
      if (raw[at] == ' ') {
        padding = true;
      } else if (padding || raw[at] == '.') {
        return false;
      }
    }
  }
  return raw[0] != ' ';
}

void CheckFolder(Walk& walk, const Path& path) {
  if (path.size() > DeepestFolder || ++walk.Folders > MostFolders) return;
  std::vector<std::pair<std::string, FatNode>> entries;
  const DosStatus code = walk.Volume.List(path, entries);
  if (code == DosDataError) return;
  if (code != DosOk) fuzz::Fail(Target, "a folder listed with " + std::to_string(code));
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& [name, node] : entries) names.push_back(UpperCase(name));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, node] = entries[i];
    Path inner = path;
    inner.push_back(name);
    const FatNode& first =
        entries[static_cast<std::size_t>(std::find(names.begin(), names.end(), names[i]) - names.begin())].second;
    // A lookup compares the eleven stored bytes, as DOS does: an entry whose
    // bytes are no 8.3 name as DOS stores one (a damaged entry's) is one no
    // DOS path finds.
    std::string dos_name;
    if (!StoredAsDos(walk.Image.Data() + node.Entry) || !MakeDosName(name, dos_name) || dos_name != names[i]) {
      continue;
    }
    FatNode found;
    const DosStatus lookup = walk.Volume.Find(inner, found);
    // Only the root starts outside the data area: a folder that does is
    // damage.
    const bool outside = first.FirstCluster < 2 || first.FirstCluster > walk.Volume.Layout().ClusterCount + 1;
    if (lookup == DosDataError && first.IsDirectory && outside) continue;
    if (lookup != DosOk || !found.Exists) fuzz::Fail(Target, "a listed name looked up with " + std::to_string(lookup));
    if (found.FirstCluster != first.FirstCluster || found.Size != first.Size || found.Attributes != first.Attributes) {
      fuzz::Fail(Target, "a lookup found another entry than the listing");
    }
    if (&first != &node) continue;  // a later entry of the same name is never reached
    CheckFile(walk, inner, node);
    if (node.IsDirectory) CheckFolder(walk, inner);
  }
}

int ReadImage(const uint8_t* data, std::size_t size) {
  const unsigned padding = data[0] & 7;
  std::size_t image_size = size - 1;
  if (padding >= 1 && padding <= 4) image_size = std::max(image_size, PaddedSizes[padding - 1]);
  ImageBytes image(data + 1, size - 1, image_size);
  std::string reason;
  std::unique_ptr<FatVolume> volume = FatVolume::Open(image, reason, OldDiskettes::Known);
  if (volume == nullptr) {
    if (reason.empty()) fuzz::Fail(Target, "refused without a reason");
    return 0;
  }
  const FatLayout& g = volume->Layout();
  const bool by_count = g.FatBits == (g.ClusterCount <= 4084 ? 12u : 16u) && g.ClusterCount <= 65524;
  if (g.ClusterCount == 0 || (g.FatBits == 32 ? g.RootEntries != 0 : !by_count)) {
    fuzz::Fail(Target, "the layout does not hold together");
  }
  Walk walk{*volume, image, data[0] * 2654435761u + 1};
  CheckFolder(walk, {});
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  return (data[0] & ImageBit) != 0 ? ReadImage(data, size) : WriteVolume(data, size);
}
