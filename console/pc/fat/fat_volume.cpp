/*
 * Reads and changes a FAT12, FAT16 or FAT32 volume through VolumeBytes. Open loads the first FAT
 * copy into memory; chains are changed there, and Flush later writes the changed range to every
 * copy. Folders are cached under their first cluster when first needed, and a slot write goes to
 * the volume and then to the cached folder. Reads and writes of an open file fetch its entry anew
 * on each call, and use a remembered cluster position only while generation_ shows that no chain
 * has been freed since.
 */
#include "console/pc/fat/fat_volume.h"

#include <algorithm>
#include <cstring>

#include "console/leaf/dos_status.h"
#include "console/leaf/little_endian.h"
#include "console/pc/fat/fat_entry.h"

// The directory entry's names and fields are this file's vocabulary.
using namespace fat;

namespace {

constexpr uint32_t FsInfoLead = 0x41615252, FsInfoMiddle = 0x61417272;
constexpr uint32_t LargestFile = 0xFFFFFFFF;
constexpr uint8_t NeverUsed[32] = {};

}  // namespace

// The layout has to be read first, since LoadFat takes its sizes and offsets from it. On failure
// the result is nullptr, error says why, and the half-made volume is freed.
std::unique_ptr<FatVolume> FatVolume::Open(VolumeBytes& bytes, std::string& error, OldDiskettes old) {
  std::unique_ptr<FatVolume> volume(new FatVolume(bytes));
  if (!ReadFatLayout(bytes, volume->layout_, error, old)) return nullptr;
  if (volume->LoadFat() != DosOk) {
    error = "it ends inside its FAT";
    return nullptr;
  }
  return volume;
}

DosStatus FatVolume::LoadFat() {
  const FatLayout& g = layout_;
  const uint64_t entries = uint64_t{g.ClusterCount} + 2;
  // Entries 0 and 1 stand before the first cluster's, hence the 2 added above. 100 clusters on
  // FAT12 make 102 entries, or (102 * 3 + 1) / 2 = 153 bytes.
  fat_.assign(static_cast<std::size_t>(g.FatBits == 12 ? (entries * 3 + 1) / 2 : entries * g.FatBits / 8), 0);
  if (const DosStatus code = bytes_.Read(g.FatOffset, fat_.data(), fat_.size()); code != DosOk) return code;
  // Only clusters whose bytes are all inside the volume are handed out: an
  // image cut short keeps what it has.
  const uint64_t size = bytes_.Size();
  // Clusters are numbered from 2, so 1 means that none is usable. With ten whole clusters in the
  // volume, the last usable one is 11.
  usable_last_ = 1;
  if (size >= g.DataOffset + g.ClusterBytes) {
    const uint64_t whole = (size - g.DataOffset) / g.ClusterBytes;
    usable_last_ = static_cast<uint32_t>(std::min<uint64_t>(whole, g.ClusterCount) + 1);
  }
  // Free clusters past the volume's bytes are counted apart: Allocate must not hand them out, yet
  // the free count that Flush writes to FSInfo includes them.
  uint32_t beyond = 0;
  for (uint32_t c = 2; c <= g.ClusterCount + 1; ++c) {
    if (Next(c) != 0) continue;
    if (c <= usable_last_) {
      ++free_clusters_;
    } else {
      ++beyond;
    }
  }
  unusable_free_ = beyond;
  if (g.FatBits == 32 && g.FsInfoSector != 0) {
    uint8_t info[512];
    if (bytes_.Read(uint64_t{g.FsInfoSector} * g.BytesPerSector, info, sizeof info) == DosOk &&
        Little32(info) == FsInfoLead && Little32(info + 484) == FsInfoMiddle) {
      has_info_ = true;
      info_free_ = Little32(info + 488);
      info_next_ = Little32(info + 492);
      // The stored hint only sets where Allocate begins to look. The free count is taken from the
      // FAT itself, and the stored one serves Flush to see whether it has changed.
      if (InData(info_next_)) next_free_ = info_next_;
    }
  }
  return DosOk;
}

uint32_t FatVolume::Next(uint32_t cluster) const {
  const uint8_t* fat = fat_.data();
  switch (layout_.FatBits) {
    case 12: {
      // An entry takes a byte and a half. Cluster 4 starts at byte 6 and has the low 12 bits of
      // the pair; cluster 5 starts at byte 7 and has the high 12.
      const uint32_t pair = Little16(fat + cluster + cluster / 2);
      return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
    }
    case 16: return Little16(fat + 2 * cluster);
    default: return Little32(fat + 4 * std::size_t{cluster}) & 0x0FFFFFFF;
  }
}

// Changes the FAT in memory only and widens the dirty range over the entry; the volume learns of
// it at the next Flush.
void FatVolume::SetNext(uint32_t cluster, uint32_t next) {
  uint8_t* fat = fat_.data();
  std::size_t at = 0, width = 2;
  switch (layout_.FatBits) {
    case 12: {
      at = cluster + cluster / 2;
      const uint32_t pair = Little16(fat + at);
      // The pair shares one byte with the neighbouring entry, whose four bits are kept. next must
      // fit in 12 bits, or it would spill into them.
      SetLittle16(fat + at, cluster % 2 == 0 ? (pair & 0xF000) | next : (pair & 0x000F) | next << 4);
      break;
    }
    case 16:
      at = 2 * std::size_t{cluster};
      SetLittle16(fat + at, next);
      break;
    default:
      at = 4 * std::size_t{cluster};
      width = 4;
      SetLittle32(fat + at, (Little32(fat + at) & 0xF0000000) | (next & 0x0FFFFFFF));  // the top bits are kept
      break;
  }
  // Equal ends mean that nothing is dirty. There is one range for all changes, so entries changed
  // at bytes 10 and 5000 make Flush write everything between them too.
  if (fat_dirty_begin_ == fat_dirty_end_) {
    fat_dirty_begin_ = at;
    fat_dirty_end_ = at + width;
  } else {
    fat_dirty_begin_ = std::min<uint64_t>(fat_dirty_begin_, at);
    fat_dirty_end_ = std::max<uint64_t>(fat_dirty_end_, at + width);
  }
}

uint32_t FatVolume::EndMark() const {
  return layout_.FatBits == 12 ? 0xFFF : layout_.FatBits == 16 ? 0xFFFF : 0x0FFFFFFF;
}

bool FatVolume::IsEnd(uint32_t value) const {
  // Chains written elsewhere may end with any of the top eight values, not just the one EndMark
  // gives, so ends are tested as a range.
  return value >= (layout_.FatBits == 12 ? 0xFF8u : layout_.FatBits == 16 ? 0xFFF8u : 0x0FFFFFF8u);
}

uint64_t FatVolume::ClusterOffset(uint32_t cluster) const {
  // cluster must be 2 or more; below that the unsigned subtraction wraps to a huge offset.
  return layout_.DataOffset + uint64_t{cluster - 2} * layout_.ClusterBytes;
}

// Writes the dirty FAT range to each copy, then the FSInfo fields if they differ from those last
// read or written. When a FAT write fails, the dirty range stays, so the next Flush writes it to
// all copies again.
DosStatus FatVolume::Flush() {
  const FatLayout& g = layout_;
  if (fat_dirty_end_ > fat_dirty_begin_) {
    for (uint32_t copy = 0; copy < g.FatCount; ++copy) {
      const uint64_t at = g.FatOffset + uint64_t{copy} * g.SectorsPerFat * g.BytesPerSector + fat_dirty_begin_;
      if (const DosStatus code = bytes_.Write(at, fat_.data() + fat_dirty_begin_,
                                              static_cast<std::size_t>(fat_dirty_end_ - fat_dirty_begin_));
          code != DosOk) {
        return code;
      }
    }
    fat_dirty_begin_ = fat_dirty_end_ = 0;
  }
  if (has_info_ && allocation_changed_) {
    const uint32_t free_count = free_clusters_ + unusable_free_;
    if (free_count != info_free_ || next_free_ != info_next_) {
      uint8_t fields[8];
      SetLittle32(fields, free_count);
      SetLittle32(fields + 4, next_free_);
      if (const DosStatus code = bytes_.Write(uint64_t{g.FsInfoSector} * g.BytesPerSector + 488, fields, sizeof fields);
          code != DosOk) {
        return code;
      }
      info_free_ = free_count;
      info_next_ = next_free_;
    }
  }
  return DosOk;
}

// Takes up to wanted free clusters, perhaps fewer or none, and links them in the order found into
// one chain closed by the end mark. The caller has to attach that chain to an entry or another
// chain, or free it, or the clusters are lost to the volume.
void FatVolume::Allocate(uint32_t wanted, std::vector<uint32_t>& taken) {
  taken.clear();
  if (wanted == 0 || free_clusters_ == 0 || usable_last_ < 2) return;
  const uint32_t span = usable_last_ - 1;  // clusters 2 to usable_last_
  uint32_t cluster = next_free_ >= 2 && next_free_ <= usable_last_ ? next_free_ : 2;
  // Looks at each usable cluster at most once, going round from the last to 2. With usable_last_
  // 11 and next_free_ 10 the order is 10, 11, 2, 3 and on to 9.
  for (uint32_t looked = 0; looked < span && taken.size() < wanted; ++looked) {
    if (Next(cluster) == 0) taken.push_back(cluster);
    cluster = cluster == usable_last_ ? 2 : cluster + 1;
  }
  for (std::size_t i = 0; i < taken.size(); ++i) {
    SetNext(taken[i], i + 1 < taken.size() ? taken[i + 1] : EndMark());
  }
  free_clusters_ -= static_cast<uint32_t>(taken.size());
  if (!taken.empty()) {
    next_free_ = taken.back() == usable_last_ ? 2 : taken.back() + 1;
    allocation_changed_ = true;
  }
}

void FatVolume::FreeChain(uint32_t first) {
  // A damaged chain is freed as far as it goes: a loop meets a cluster
  // already freed.
  uint32_t cluster = first;
  for (uint32_t steps = 0; InData(cluster) && steps <= layout_.ClusterCount; ++steps) {
    // The successor has to be read before the entry is cleared, or the rest of the chain could not
    // be found.
    const uint32_t next = Next(cluster);
    if (next == 0) break;
    SetNext(cluster, 0);
    if (cluster <= usable_last_) {
      ++free_clusters_;
    } else {
      ++unusable_free_;
    }
    if (IsEnd(next)) break;
    cluster = next;
  }
  // Open files may remember clusters that are free now and may soon belong to another file. A new
  // generation makes Seek start again from the first cluster.
  ++generation_;
  allocation_changed_ = true;
}

// Collects the clusters from first up to the end mark. A chain that goes on after limit clusters
// gives DosDataError, which also stops a loop; one that ends sooner is DosOk, so a caller that
// needs an exact length compares the size itself.
DosStatus FatVolume::Chain(uint32_t first, uint32_t limit, std::vector<uint32_t>& chain) const {
  if (limit > layout_.ClusterCount) limit = layout_.ClusterCount;
  chain.clear();
  uint32_t cluster = first;
  while (true) {
    if (!InData(cluster) || chain.size() >= limit) return DosDataError;
    chain.push_back(cluster);
    cluster = Next(cluster);
    if (IsEnd(cluster)) return DosOk;
  }
}

// Reads the folder's next unread cluster, worked out from the slots already held: with clusters of
// 4096 bytes, 256 slots are two clusters, so Clusters[2] comes next. more is false when nothing is
// left to read, as for a fixed root, which has no clusters.
DosStatus FatVolume::ReadOn(FatFolder& folder, bool& more) {
  const std::size_t read = folder.SlotCount() * EntryBytes / layout_.ClusterBytes;
  more = read < folder.Clusters.size();
  if (!more) return DosOk;
  std::vector<uint8_t> block(layout_.ClusterBytes);
  if (const DosStatus code = bytes_.Read(ClusterOffset(folder.Clusters[read]), block.data(), block.size());
      code != DosOk) {
    return code;
  }
  folder.Append(block.data(), block.size());
  return DosOk;
}

// Reading stops at the cluster in which the folder ends; AddEntry reads further ones when the end
// moves on. The pointer leads into folders_, so it must not be used after a failed WriteSlot or
// GrowFolder has dropped the folder.
FatFolder* FatVolume::FolderOf(uint32_t id, DosStatus& status) {
  status = DosOk;
  if (const auto kept = folders_.find(id); kept != folders_.end()) return &kept->second;
  FatFolder read;
  if (id == 0 && layout_.FatBits != 32) {
    std::vector<uint8_t> root(std::size_t{layout_.RootEntries} * EntryBytes);
    status = bytes_.Read(layout_.RootOffset, root.data(), root.size());
    if (status != DosOk) return nullptr;
    read.Append(root.data(), root.size());
  } else {
    status = Chain(id, layout_.ClusterCount, read.Clusters);
    for (bool more = true; status == DosOk && more && !read.Ended();) status = ReadOn(read, more);
    if (status != DosOk) return nullptr;
  }
  // Only a folder read without error is kept, so a failed read is tried again at the next call.
  return &(folders_[id] = std::move(read));
}

// With clusters of 4096 bytes, slot 130 lies at byte 4160 of the folder, which is byte 64 of its
// second cluster.
uint64_t FatVolume::SlotOffset(const FatFolder& folder, const FatSlot& slot) const {
  const uint64_t at = uint64_t{slot.Index} * EntryBytes;
  if (folder.Clusters.empty()) return layout_.RootOffset + at;
  return ClusterOffset(folder.Clusters[at / layout_.ClusterBytes]) + at % layout_.ClusterBytes;
}

DosStatus FatVolume::WriteSlot(FatFolder& folder, const FatSlot& slot, const uint8_t* raw) {
  if (const DosStatus code = bytes_.Write(SlotOffset(folder, slot), raw, EntryBytes); code != DosOk) {
    // What the volume holds after a failed write is not known, so the cached folder is dropped and
    // read again when next needed. This destroys folder: the caller must return without touching
    // it.
    folders_.erase(slot.Folder);
    return code;
  }
  folder.Put(slot.Index, raw);
  return DosOk;
}

FatNode FatVolume::NodeOf(const FatFolder& folder, const FatSlot& slot) const {
  const uint8_t* raw = folder.At(slot.Index);
  FatNode node;
  node.Exists = true;
  node.Attributes = raw[11];
  node.IsDirectory = (raw[11] & AttributeDirectory) != 0;
  node.Size = Little32(raw + 28);
  node.FirstCluster = FirstClusterOf(raw, layout_.FatBits == 32);
  node.Entry = SlotOffset(folder, slot);
  node.Slot = slot;
  return node;
}

uint32_t FatVolume::RootId() const { return layout_.FatBits == 32 ? layout_.RootCluster : 0; }

// Starts from a node made up for the root, which has no entry of its own. A missing last part is
// DosOk with Exists false, and folder is then where it would be created; a missing middle part, or
// one that is a file, is DosPathNotFound.
DosStatus FatVolume::Walk(const std::vector<std::string>& path, uint32_t& folder, FatNode& node) {
  folder = RootId();
  node = FatNode{};
  node.Exists = true;
  node.IsDirectory = true;
  node.Attributes = AttributeDirectory;
  node.FirstCluster = folder;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool last = i + 1 == path.size();
    DosStatus status;
    FatFolder* kept = FolderOf(folder, status);
    if (kept == nullptr) return status;
    NameKey key;
    // A part that can be no entry's name counts as not found, the same as an absent one.
    const std::size_t at = KeyOfName(path[i], key) ? kept->Find(key) : FatFolder::None;
    if (at == FatFolder::None) {
      if (!last) return DosPathNotFound;
      node = FatNode{};
      return DosOk;
    }
    const FatNode found = NodeOf(*kept, FatSlot{folder, at});
    if (found.IsDirectory && !InData(found.FirstCluster)) return DosDataError;  // only the root starts at 0
    if (!last) {
      if (!found.IsDirectory) return DosPathNotFound;
      folder = found.FirstCluster;
    }
    node = found;
  }
  return DosOk;
}

DosStatus FatVolume::Find(const std::vector<std::string>& path, FatNode& node) {
  uint32_t folder = 0;
  return Walk(path, folder, node);
}

DosStatus FatVolume::List(const std::vector<std::string>& path, std::vector<std::pair<std::string, FatNode>>& entries) {
  entries.clear();
  FatNode folder;
  if (const DosStatus code = Find(path, folder); code != DosOk) return code;
  if (!folder.Exists || !folder.IsDirectory) return DosPathNotFound;
  DosStatus status;
  // For the root, FirstCluster is the RootId that Walk put there, so it serves as the folder's key
  // like that of any other folder.
  FatFolder* kept = FolderOf(folder.FirstCluster, status);
  if (kept == nullptr) return status;
  for (std::size_t i = 0; i < kept->End(); ++i) {
    if (IsListed(kept->At(i)))
      entries.emplace_back(NameOf(kept->At(i)), NodeOf(*kept, FatSlot{folder.FirstCluster, i}));
  }
  return DosOk;
}

DosStatus FatVolume::ReadEntry(const FatSlot& slot, uint8_t raw[32]) {
  // Cleared first, so that a failed read leaves no old bytes with the caller.
  std::memset(raw, 0, EntryBytes);
  DosStatus status;
  FatFolder* folder = FolderOf(slot.Folder, status);
  if (folder == nullptr) return status;
  if (slot.Index >= folder->End()) return DosDataError;  // the folder read again has changed
  std::memcpy(raw, folder->At(slot.Index), EntryBytes);
  return DosOk;
}

DosStatus FatVolume::WriteEntry(const FatSlot& slot, const uint8_t raw[32]) {
  DosStatus status;
  FatFolder* folder = FolderOf(slot.Folder, status);
  if (folder == nullptr) return status;
  if (slot.Index >= folder->End()) return DosDataError;
  return WriteSlot(*folder, slot, raw);
}

DosStatus FatVolume::ZeroCluster(uint32_t cluster) {
  const std::vector<uint8_t> zeros(layout_.ClusterBytes, 0);
  return bytes_.Write(ClusterOffset(cluster), zeros.data(), zeros.size());
}

DosStatus FatVolume::GrowFolder(FatFolder& folder, uint32_t id, std::size_t& slot) {
  std::vector<uint32_t> taken;
  Allocate(1, taken);
  if (taken.empty()) return DosAccessDenied;
  // The cluster is zeroed before it is linked, since its old contents would otherwise show up as
  // entries of the folder.
  if (const DosStatus code = ZeroCluster(taken[0]); code != DosOk) {
    FreeChain(taken[0]);
    folders_.erase(id);
    return code;
  }
  SetNext(folder.Clusters.back(), taken[0]);
  folder.Clusters.push_back(taken[0]);
  slot = folder.SlotCount();
  const std::vector<uint8_t> zeros(layout_.ClusterBytes, 0);
  // Appending the zeros puts the folder's end at the first slot of the new cluster, which is the
  // slot given back to AddEntry.
  folder.Append(zeros.data(), zeros.size());
  return DosOk;
}

DosStatus FatVolume::AddEntry(uint32_t id, const uint8_t raw[32], FatSlot& slot, uint64_t& entry, SlotBefore& before) {
  DosStatus status;
  FatFolder* folder = FolderOf(id, status);
  if (folder == nullptr) return status;
  slot = FatSlot{id, folder->FreeSlot()};
  if (slot.Index == folder->SlotCount()) {
    // The folder is full: a fixed root cannot grow, any other folder takes
    // a cluster more.
    if (folder->Clusters.empty()) return DosAccessDenied;
    if (const DosStatus code = GrowFolder(*folder, id, slot.Index); code != DosOk) return code;
  }
  // Taken before anything is written, so that Remove can later put back what the slot held.
  std::memcpy(before.Bytes, folder->At(slot.Index), EntryBytes);
  if (slot.Index == folder->End()) {
    // The end moves on by one slot: the next one, when there is one, is
    // marked never-used first.
    bool more = true;
    // The next slot may lie in a cluster not read yet. It is read now, because its first byte
    // decides whether it needs the mark.
    if (slot.Index + 1 == folder->SlotCount()) {
      if (const DosStatus code = ReadOn(*folder, more); code != DosOk) return code;
    }
    const FatSlot next{id, slot.Index + 1};
    // Slots past the end may hold old bytes, which would become entries once the end moves beyond
    // this slot. Marking the next one first keeps them hidden even if writing the entry itself
    // then fails.
    if (more && folder->At(next.Index)[0] != 0x00) {
      before.HasNext = true;
      std::memcpy(before.Next, folder->At(next.Index), EntryBytes);
      if (const DosStatus code = WriteSlot(*folder, next, NeverUsed); code != DosOk) return code;
    }
  }
  // This offset identifies the file from now on: made_here_ is keyed by it, and Remove finds the
  // open files of an entry by it.
  entry = SlotOffset(*folder, slot);
  return WriteSlot(*folder, slot, raw);
}

// An existing file is emptied in its own slot and keeps its name, creation stamp and other
// attributes. A new one gets an entry of size 0 with no cluster; the first Write that needs one
// allocates it.
DosStatus FatVolume::Create(const std::vector<std::string>& path, FatOpenFile& file) {
  file = FatOpenFile{};
  if (path.empty()) return DosAccessDenied;
  uint32_t folder = 0;
  FatNode node;
  if (const DosStatus code = Walk(path, folder, node); code != DosOk) return code;
  uint8_t raw[32] = {};
  if (node.Exists) {
    if (node.IsDirectory || (node.Attributes & AttributeVolume) != 0) return DosAccessDenied;
    if (const DosStatus code = ReadEntry(node.Slot, raw); code != DosOk) return code;
    // The chain is freed in memory only. The FAT goes out with the Flush at the end, after the
    // entry has stopped pointing to the chain.
    if (node.FirstCluster != 0) FreeChain(node.FirstCluster);
    SetFirstCluster(raw, 0);
    SetLittle32(raw + 28, 0);
    raw[11] |= AttributeArchive;
    Stamp(raw, false);
    if (const DosStatus code = WriteEntry(node.Slot, raw); code != DosOk) return code;
    file.Entry = node.Entry;
    file.Slot = node.Slot;
  } else {
    if (!ShortName(path.back(), raw)) return DosPathNotFound;
    raw[11] = AttributeArchive;
    Stamp(raw, true);
    SlotBefore before{};
    if (const DosStatus code = AddEntry(folder, raw, file.Slot, file.Entry, before); code != DosOk) {
      file = FatOpenFile{};
      IgnoreStatus(Flush());  // the entry's failure is the one to report
      return code;
    }
    made_here_[file.Entry] = before;
  }
  return Flush();
}

DosStatus FatVolume::OpenFile(const std::vector<std::string>& path, FatOpenFile& file) {
  file = FatOpenFile{};
  FatNode node;
  if (const DosStatus code = Find(path, node); code != DosOk) return code;
  if (!node.Exists) return DosFileNotFound;
  if (node.IsDirectory || (node.Attributes & AttributeVolume) != 0) return DosAccessDenied;
  // The chain must match the size exactly. A size of 10000 with clusters of 4096 bytes needs 3: a
  // fourth cluster fails in Chain through its limit, and a chain of two fails in the comparison
  // after it.
  const uint64_t clusters = (uint64_t{node.Size} + layout_.ClusterBytes - 1) / layout_.ClusterBytes;
  if (clusters == 0) {
    if (node.FirstCluster != 0) return DosDataError;
  } else {
    if (clusters > layout_.ClusterCount) return DosDataError;
    std::vector<uint32_t> chain;
    if (const DosStatus code = Chain(node.FirstCluster, static_cast<uint32_t>(clusters), chain); code != DosOk) {
      return code;
    }
    if (chain.size() != clusters) return DosDataError;  // the chain ends before the size does
  }
  file.Entry = node.Entry;
  file.Slot = node.Slot;
  return DosOk;
}

// Finds the cluster at position index in the chain that starts at first, and remembers it so that
// sequential access need not walk from the start. The remembered place serves only if no chain was
// freed since, the first cluster is the same and index is not before it, as links lead forward
// only.
DosStatus FatVolume::Seek(FatOpenFile& file, uint32_t first, uint32_t index, uint32_t& cluster) {
  uint32_t at = 0;
  cluster = first;
  if (file.Generation == generation_ && file.First == first && file.Index <= index && InData(file.Cluster)) {
    at = file.Index;
    cluster = file.Cluster;
  }
  if (!InData(cluster)) return DosDataError;
  for (; at < index; ++at) {
    cluster = Next(cluster);
    if (!InData(cluster)) return DosDataError;  // the chain ends or leaves the data area before the size does
  }
  file.Generation = generation_;
  file.First = first;
  file.Index = index;
  file.Cluster = cluster;
  return DosOk;
}

// Reading at or past the end is DosOk with done 0. After a failure done counts the pieces that
// were read in full.
DosStatus FatVolume::Read(FatOpenFile& file, uint32_t offset, void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  if (file.Detached) return DosOk;
  uint8_t raw[32];
  if (const DosStatus code = ReadEntry(file.Slot, raw); code != DosOk) return code;
  const uint32_t size = Little32(raw + 28);
  const uint32_t first = FirstClusterOf(raw, layout_.FatBits == 32);
  if (offset >= size) return DosOk;
  // Compared by subtraction, since offset + count could pass 32 bits; offset is below size here,
  // so the difference cannot wrap.
  if (count > size - offset) count = size - offset;
  const uint32_t cb = layout_.ClusterBytes;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const uint32_t position = offset + done;
    const uint32_t within = position % cb;
    // Each piece stays within one cluster, as the next may lie anywhere: with clusters of 4096
    // bytes, 5000 bytes from offset 4000 go as 96, 4096 and 808.
    const uint32_t piece = std::min(cb - within, count - done);
    uint32_t cluster = 0;
    if (const DosStatus code = Seek(file, first, position / cb, cluster); code != DosOk) return code;
    if (const DosStatus code = bytes_.Read(ClusterOffset(cluster) + within, bytes + done, piece); code != DosOk) {
      return code;
    }
    done += piece;
  }
  return DosOk;
}

// Grows the chain in memory, writes the data, gives back clusters the data did not reach, then
// writes the entry and last the FAT. A full volume is no error: the result is DosOk with done
// below count.
DosStatus FatVolume::Write(FatOpenFile& file, uint32_t offset, const void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  // The slot of a removed file may belong to another file by now, so the write is reported as done
  // and nothing is stored.
  if (file.Detached) {
    done = count;
    return DosOk;
  }
  if (count == 0) return DosOk;  // as on a host file: nothing changes
  uint8_t raw[32];
  if (const DosStatus code = ReadEntry(file.Slot, raw); code != DosOk) return code;
  const uint32_t size = Little32(raw + 28);
  uint32_t first = FirstClusterOf(raw, layout_.FatBits == 32);
  const uint32_t cb = layout_.ClusterBytes;
  // An empty file has no cluster and any other file has one; an entry that breaks this is refused
  // before anything is changed.
  if ((size == 0) != (first == 0) || (first != 0 && !InData(first))) return DosDataError;
  // A file holds at most 4 GiB - 1 bytes; the write begins where the file
  // ends when offset lies beyond, the gap written as zeros.
  const uint32_t start = std::min(offset, size);
  // Added in 64 bits, as the sum can pass 32. From offset 0xFFFFFFF0 the limit leaves room for 15
  // bytes.
  uint64_t end = std::min<uint64_t>(uint64_t{offset} + count, LargestFile);
  if (end <= start) return DosOk;
  const uint64_t have = (uint64_t{size} + cb - 1) / cb;
  // With clusters of 4096 bytes, a file of 5000 bytes has 2; writing 100 bytes at 9000 ends at
  // 9100 and needs 3.
  const uint64_t need = (end + cb - 1) / cb;
  if (need > have) {
    uint32_t last = 0;
    if (have > 0) {
      if (const DosStatus code = Seek(file, first, static_cast<uint32_t>(have - 1), last); code != DosOk) return code;
      if (!IsEnd(Next(last))) return DosDataError;  // the chain runs on past the size
    }
    std::vector<uint32_t> taken;
    Allocate(static_cast<uint32_t>(need - have), taken);
    if (taken.empty()) {
      // No cluster was free: the write shrinks to what still fits in the file's last cluster,
      // which is nothing for an empty file.
      end = std::min<uint64_t>(end, have * cb);
    } else {
      if (have > 0) {
        SetNext(last, taken[0]);
      } else {
        first = taken[0];
      }
      end = std::min<uint64_t>(end, (have + taken.size()) * cb);
    }
  }
  DosStatus result = DosOk;
  uint32_t position = start;
  const std::vector<uint8_t> zeros(cb, 0);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (position < end) {
    const uint32_t within = position % cb;
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(cb - within, end - position));
    uint32_t cluster = 0;
    result = Seek(file, first, position / cb, cluster);
    if (result != DosOk) break;
    // Bytes of the gap before offset are zeros; the caller's begin at offset.
    const uint32_t gap = position < offset ? std::min(piece, offset - position) : 0;
    if (gap > 0) result = bytes_.Write(ClusterOffset(cluster) + within, zeros.data(), gap);
    if (result == DosOk && piece > gap) {
      result = bytes_.Write(ClusterOffset(cluster) + within + gap, bytes + (position + gap - offset), piece - gap);
    }
    if (result != DosOk) break;
    position += piece;
  }
  // The size covers what was written, and the chain holds exactly the
  // clusters that size needs: any taken beyond it go back.
  const uint32_t new_size = std::max(size, position);
  const uint64_t keep = (uint64_t{new_size} + cb - 1) / cb;
  // Nothing could be written to a file that was empty, so its new clusters go back and the entry
  // stays without one.
  if (keep == 0 && first != 0) {
    FreeChain(first);
    first = 0;
  } else if (keep > 0 && keep < need && keep >= have) {
    uint32_t last = 0;
    if (Seek(file, first, static_cast<uint32_t>(keep - 1), last) == DosOk && !IsEnd(Next(last))) {
      FreeChain(Next(last));
      SetNext(last, EndMark());
    }
  }
  SetFirstCluster(raw, first);
  SetLittle32(raw + 28, new_size);
  raw[11] |= AttributeArchive;
  // The entry and the FAT are written even when the data failed, so that the part that did arrive
  // belongs to the file. The data's error is reported first, then the entry's, then the FAT's.
  const DosStatus entry_code = WriteEntry(file.Slot, raw);
  const DosStatus flush_code = Flush();
  if (result == DosOk) result = entry_code != DosOk ? entry_code : flush_code;
  // Counts the caller's bytes without the zeros of the gap; if the write stopped inside the gap,
  // none of them was stored.
  done = position > offset ? position - offset : 0;
  return result;
}

DosStatus FatVolume::Size(const FatOpenFile& file, uint32_t& size) {
  size = 0;
  if (file.Detached) return DosOk;
  uint8_t raw[32];
  if (const DosStatus code = ReadEntry(file.Slot, raw); code != DosOk) return code;
  size = Little32(raw + 28);
  return DosOk;
}

DosStatus FatVolume::Touch(const FatOpenFile& file) {
  if (file.Detached) return DosOk;
  uint8_t raw[32];
  if (const DosStatus code = ReadEntry(file.Slot, raw); code != DosOk) return code;
  Stamp(raw, false);
  // Only the entry changes, and WriteEntry puts it on the volume at once, so no Flush is needed.
  return WriteEntry(file.Slot, raw);
}

DosStatus FatVolume::Remove(const std::vector<std::string>& path) {
  uint32_t parent = 0;
  FatNode node;
  if (path.empty()) return DosAccessDenied;
  if (const DosStatus code = Walk(path, parent, node); code != DosOk) return code;
  if (!node.Exists) return DosFileNotFound;
  if (node.IsDirectory || (node.Attributes & AttributeVolume) != 0) return DosAccessDenied;
  DosStatus status;
  FatFolder* folder = FolderOf(parent, status);
  if (folder == nullptr) return status;
  const std::size_t at = node.Slot.Index;
  // Its long-name pieces stand right before it, carrying its checksum.
  const uint8_t checksum = NameChecksum(folder->At(at));
  // Goes back from the slot before the entry; testing before the decrement ends the loop at slot 0
  // without wrapping the unsigned index.
  for (std::size_t piece = at; piece-- > 0;) {
    uint8_t raw[32];
    std::memcpy(raw, folder->At(piece), EntryBytes);
    if (!IsLongNamePiece(raw) || IsFree(raw) || raw[13] != checksum) break;
    raw[0] = DeletedMark;
    if (const DosStatus code = WriteSlot(*folder, FatSlot{parent, piece}, raw); code != DosOk) return code;
  }
  if (node.FirstCluster != 0) FreeChain(node.FirstCluster);
  uint8_t raw[32];
  // Changed in a copy, because Put needs the old bytes still in the cached folder to take the name
  // out of its index.
  std::memcpy(raw, folder->At(at), EntryBytes);
  raw[0] = DeletedMark;
  // A file made in this run leaves its slot as it found it; a slot that was
  // the end of the folder stays deleted when an entry has come after it.
  bool restore_next = false;
  SlotBefore before{};
  if (const auto made = made_here_.find(node.Entry); made != made_here_.end()) {
    before = made->second;
    made_here_.erase(made);
    const bool last_in_use = at + 1 == folder->End();
    // Putting back a never-used first byte ends the folder here, which would hide entries that
    // follow; so that is done only when this one is the last in use.
    if (before.Bytes[0] != 0x00 || last_in_use) std::memcpy(raw, before.Bytes, EntryBytes);
    restore_next = before.Bytes[0] == 0x00 && last_in_use && before.HasNext;
  }
  if (const DosStatus code = WriteSlot(*folder, node.Slot, raw); code != DosOk) return code;
  // The next slot's old bytes go back only after this slot is the end again; the other way round
  // they would count as an entry for a moment.
  if (restore_next) {
    if (const DosStatus code = WriteSlot(*folder, FatSlot{parent, at + 1}, before.Next); code != DosOk) return code;
  }
  // From here on these open files read as empty and drop their writes, so they cannot reach a
  // later file that takes the slot.
  for (FatOpenFile* file : open_files_) {
    if (file->Entry == node.Entry) file->Detached = true;
  }
  return Flush();
}

// The cluster with the dot entries is written before the entry that leads to it, so the entry
// never points to a folder with stale contents. If either write fails, the cluster is freed again.
DosStatus FatVolume::MakeDirectory(const std::vector<std::string>& path) {
  uint32_t folder = 0;
  FatNode node;
  if (path.empty()) return DosAccessDenied;
  if (const DosStatus code = Walk(path, folder, node); code != DosOk) return code;
  if (node.Exists) return DosAccessDenied;
  uint8_t raw[32] = {};
  if (!ShortName(path.back(), raw)) return DosPathNotFound;
  std::vector<uint32_t> taken;
  Allocate(1, taken);
  if (taken.empty()) return DosAccessDenied;
  const uint32_t cluster = taken[0];
  raw[11] = AttributeDirectory;
  Stamp(raw, true);
  SetFirstCluster(raw, cluster);
  // "." and "..", the parent 0 when it is the root (on FAT32 too).
  std::vector<uint8_t> block(layout_.ClusterBytes, 0);
  // Both dot entries begin as copies of the new entry and so share its attribute, stamps and
  // cluster; then their names are replaced, and the second is pointed at the parent.
  std::memcpy(block.data(), raw, EntryBytes);
  std::memcpy(block.data() + EntryBytes, raw, EntryBytes);
  std::memset(block.data(), ' ', 11);
  std::memset(block.data() + EntryBytes, ' ', 11);
  block[0] = '.';
  block[EntryBytes] = '.';
  block[EntryBytes + 1] = '.';
  SetFirstCluster(block.data() + EntryBytes, folder == RootId() ? 0 : folder);
  DosStatus code = bytes_.Write(ClusterOffset(cluster), block.data(), block.size());
  FatSlot slot;
  uint64_t entry = 0;
  SlotBefore before{};
  if (code == DosOk) code = AddEntry(folder, raw, slot, entry, before);
  if (code != DosOk) {
    FreeChain(cluster);
  } else {
    // The new folder is kept as written, without reading it back.
    FatFolder& made = folders_[cluster] = FatFolder{};
    made.Clusters.push_back(cluster);
    // The block is zero after the two dot entries, so the folder's end is slot 2 and the first
    // entry made in it goes there.
    made.Append(block.data(), block.size());
  }
  const DosStatus flushed = Flush();
  return code != DosOk ? code : flushed;
}

// The list holds plain pointers, and Remove writes through them: a noted file must stay where it
// is until NoteClosed has taken it out.
void FatVolume::NoteOpen(FatOpenFile& file) { open_files_.push_back(&file); }

void FatVolume::NoteClosed(FatOpenFile& file) { std::erase(open_files_, &file); }
