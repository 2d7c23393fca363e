// A FAT12, FAT16 or FAT32 volume that DOS reads and writes: files found by
// their 8.3 names, created, emptied, read and written at a position,
// deleted, and folders made, over the volume's bytes (VolumeBytes), which
// the caller places: at a partition's offset, in a working copy, in memory.
//
// The volume is not trusted. Every chain, directory and size is checked as
// it is used: damage gives DosDataError (154) for the operation that meets
// it, and nothing is read or written outside the volume's bytes.
//
// What every operation leaves on the volume when it returns, the checks
// fsck.fat makes:
// - every cluster chain ends with an end mark, and no cluster is in two
//   chains: clusters are taken only where the FAT says free, and a chain
//   is freed whole before its entry goes;
// - a file's size fits its chain: exactly the clusters the size needs (an
//   empty file has none, and first cluster 0);
// - every FAT copy holds the same bytes: each change goes to all of them;
// - a folder has "." and ".." first, a full cluster of entries each;
// - no long-name entry stands without its short entry: a delete marks the
//   long-name entries before the short one as deleted too, and new names
//   have no long name;
// - a folder ends at its first never-used slot (0x00): an entry put there
//   marks the slot after it so, whatever it held, so that nothing beyond
//   the old end comes to be seen;
// - on FAT32 the FSInfo sector's free count is the number of free clusters
//   and its next-free hint names a cluster after the last one taken.
// Between two operations the volume is consistent; inside one it may not
// be, which is why a disk image takes the run's writes only when the run is
// over (drives/disk/disk_image.h).
//
// Each folder is read once, at its first use, and kept with its names
// indexed (fat_folder.h), the volume's own changes put in as they are
// written: the volume's bytes are the run's alone while it has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/leaf/dos_status.h"
#include "console/pc/fat/fat_folder.h"
#include "console/pc/fat/fat_layout.h"
#include "console/pc/fat/volume_bytes.h"

// Where a directory entry lies: its folder, named by the folder's first
// cluster (0 for the fixed root of FAT12 and FAT16), and its slot there.
struct FatSlot {
  uint32_t Folder = 0;
  std::size_t Index = 0;
};

// A file or folder as Find finds it.
struct FatNode {
  bool Exists = false;
  bool IsDirectory = false;
  uint8_t Attributes = 0;
  uint32_t Size = 0;
  uint32_t FirstCluster = 0;  // the root of FAT12 and FAT16 is 0
  uint64_t Entry = 0;         // byte offset of its directory entry; 0 for the root
  FatSlot Slot;
};

// An open file: its directory entry, and where the last read or write
// left off in its chain, so that a file read or written in order does not
// walk its chain from the start each time.
struct FatOpenFile {
  uint64_t Entry = 0;
  FatSlot Slot;
  uint64_t Generation = 0;  // the volume's, when the place below was noted
  uint32_t First = 0;
  uint32_t Index = 0;  // the Index-th cluster of the chain (from 0) is Cluster
  uint32_t Cluster = 0;
  // Deleted while open (noted with NoteOpen): like a host file unlinked
  // while open, it takes writes and keeps nothing, and touches the volume
  // no more.
  bool Detached = false;
};

class FatVolume {
 public:
  // Opens the volume on bytes, which outlive it. Null with an error, to
  // follow "is not a FAT volume: ", when the boot sector or FAT cannot be
  // used. A volume on bytes that take no writes is read as any other; its
  // changes fail with the bytes' status.
  static std::unique_ptr<FatVolume> Open(VolumeBytes& bytes, std::string& error,
                                         OldDiskettes old = OldDiskettes::Refused);

  const FatLayout& Layout() const { return layout_; }

  // Paths are components from the root, each an 8.3 name as MakeDosName
  // gives it; names are matched without regard to case, and long-name
  // entries, deleted entries, the volume label, "." and ".." are skipped,
  // and so is all beyond the folder's end. No components is the root.

  // 0 and node filled in (Exists false when only the last component is
  // missing); 3 when a folder on the way is missing or is a file; 154 for
  // damage on the way.
  DosStatus Find(const std::vector<std::string>& path, FatNode& node);
  // The entries of the folder at path, in directory order, without "."
  // and "..". 3 when it is no folder.
  DosStatus List(const std::vector<std::string>& path, std::vector<std::pair<std::string, FatNode>>& entries);

  // Makes the file at path, or empties the one there (freeing its
  // clusters), and opens it. The name is stored in upper case with the
  // host clock's DOS date and time. 5 when the name is a folder or the
  // folder has no room for another entry (a full FAT12 or FAT16 root, or a
  // full disk where a folder would need another cluster); 3 as Find.
  DosStatus Create(const std::vector<std::string>& path, FatOpenFile& file);
  // Opens the existing file at path. 2 when missing, 5 for a folder, 154
  // when its chain does not fit its size.
  DosStatus OpenFile(const std::vector<std::string>& path, FatOpenFile& file);

  // Up to count bytes at offset; done, fewer at the end of the file.
  DosStatus Read(FatOpenFile& file, uint32_t offset, void* buffer, uint32_t count, uint32_t& done);
  // count bytes at offset, the file growing as needed (a gap from the end
  // to offset reads as zeros). done is fewer, and the result still 0, when
  // the disk is full or the file would reach 4 GiB: what fits is written.
  DosStatus Write(FatOpenFile& file, uint32_t offset, const void* buffer, uint32_t count, uint32_t& done);
  DosStatus Size(const FatOpenFile& file, uint32_t& size);
  // Stamps the file with the host clock's date and time, after writes.
  DosStatus Touch(const FatOpenFile& file);

  // Deletes the file at path with its long-name entries and frees its
  // clusters; its open files are detached. 2 when missing, 5 for a folder.
  DosStatus Remove(const std::vector<std::string>& path);
  // Makes the folder at path, with "." and "..". 5 when the name is taken
  // or there is no room; 3 as Find.
  DosStatus MakeDirectory(const std::vector<std::string>& path);

  // Bytes in free clusters.
  uint64_t FreeBytes() const { return uint64_t{free_clusters_} * layout_.ClusterBytes; }

  // Open files, which the caller keeps in place until it notes them closed:
  // Remove detaches those of the file it deletes.
  void NoteOpen(FatOpenFile& file);
  void NoteClosed(FatOpenFile& file);

 private:
  explicit FatVolume(VolumeBytes& bytes) : bytes_(bytes) {}
  // The slot of an entry made in this run, as it was before, with the slot
  // after it when the entry took the folder's end and that slot had to be
  // marked as the end in its place: deleting the entry puts those bytes
  // back, so that a run that makes and deletes a file (the start-up probe)
  // leaves the volume as it found it.
  struct SlotBefore {
    uint8_t Bytes[32];
    bool HasNext = false;
    uint8_t Next[32];
  };

  DosStatus LoadFat();
  uint32_t Next(uint32_t cluster) const;
  void SetNext(uint32_t cluster, uint32_t next);
  bool IsEnd(uint32_t value) const;
  uint32_t EndMark() const;
  bool InData(uint32_t cluster) const { return cluster >= 2 && cluster <= layout_.ClusterCount + 1; }
  uint64_t ClusterOffset(uint32_t cluster) const;
  DosStatus Flush();
  // Takes up to wanted free clusters, chained in order; fewer (none) on a
  // full disk.
  void Allocate(uint32_t wanted, std::vector<uint32_t>& taken);
  void FreeChain(uint32_t first);
  DosStatus Chain(uint32_t first, uint32_t limit, std::vector<uint32_t>& chain) const;

  // The folder kept for the run, read at its first use: up to the cluster
  // that holds its end, or its whole chain. Null, with the status, when it
  // cannot be read.
  FatFolder* FolderOf(uint32_t id, DosStatus& status);
  // Reads the folder's next cluster in its chain; more false when none is
  // left.
  DosStatus ReadOn(FatFolder& folder, bool& more);
  uint64_t SlotOffset(const FatFolder& folder, const FatSlot& slot) const;
  // Writes raw into the slot, on the volume and in the kept folder. A
  // folder that cannot be written is read again at its next use.
  DosStatus WriteSlot(FatFolder& folder, const FatSlot& slot, const uint8_t* raw);
  DosStatus ReadEntry(const FatSlot& slot, uint8_t raw[32]);
  DosStatus WriteEntry(const FatSlot& slot, const uint8_t raw[32]);
  // Puts raw into the folder's first free slot (the folder growing by a
  // cluster when it has none); slot and before say where and what it held.
  DosStatus AddEntry(uint32_t folder, const uint8_t raw[32], FatSlot& slot, uint64_t& entry, SlotBefore& before);
  DosStatus GrowFolder(FatFolder& folder, uint32_t id, std::size_t& slot);
  DosStatus Walk(const std::vector<std::string>& path, uint32_t& folder, FatNode& node);
  uint32_t RootId() const;
  DosStatus Seek(FatOpenFile& file, uint32_t first, uint32_t index, uint32_t& cluster);
  DosStatus ZeroCluster(uint32_t cluster);
  FatNode NodeOf(const FatFolder& folder, const FatSlot& slot) const;

  VolumeBytes& bytes_;
  FatLayout layout_;
  std::vector<uint8_t> fat_;                          // the first FAT copy, as on the volume
  uint64_t fat_dirty_begin_ = 0, fat_dirty_end_ = 0;  // bytes of fat_ not written yet
  uint32_t free_clusters_ = 0;                        // among those that are usable
  uint32_t unusable_free_ = 0;                        // free beyond the volume's end, for the FSInfo count
  uint32_t usable_last_ = 0;                          // the last cluster whose bytes lie inside the volume
  uint32_t next_free_ = 2;                            // where the search for a free cluster starts
  bool has_info_ = false;                             // FAT32 with a sound FSInfo sector
  bool allocation_changed_ = false;                   // clusters taken or freed: FSInfo is written again
  uint32_t info_free_ = 0, info_next_ = 0;            // FSInfo as on the volume
  uint64_t generation_ = 0;                           // counts the chains freed: noted places go stale
  std::vector<FatOpenFile*> open_files_;
  std::unordered_map<uint64_t, SlotBefore> made_here_;  // by the entry's byte offset
  std::unordered_map<uint32_t, FatFolder> folders_;     // by the folder's first cluster
};
