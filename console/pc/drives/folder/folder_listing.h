// The listings of a folder drive's host folders, so that a DOS name is
// found without reading its whole folder each time: each folder is read
// once, and again only when it has changed since. What a listing holds is
// the host entries that a DOS name can stand for (an 8.3 name in any
// letter case), so a lookup finds what a reading of the whole folder
// finds (tests/support/dos_name_oracle.h). tnpack finds installed files
// through it too.
//
// A folder counts as changed when its modification or change time, or the
// folder itself (device and inode), differs from when it was read. The
// program's own changes (a file created or deleted, a folder made) are put
// into the listing at once, and the folder's times taken again after them.
//
// On a file system whose times are whole seconds (ext3, ext4 with 128-byte
// inodes, many network file systems; FAT keeps two), a change made within
// the same second as the one before leaves the folder's times as they
// were. So a listing read while the folder's modification time could
// still be the time of a change to come is read again at the next lookup.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The names of one folder that DOS names stand for, by their upper-cased
// 8.3 name: the entries in one array, found through an open-addressing
// table of their places, so that reading a folder of many thousand entries
// costs little more than the reading.
class FolderNames {
 public:
  struct Name {
    uint64_t Key[2];  // the upper-cased name, padded with zero bytes
    uint16_t Lower;   // bit i: character i is spelt in lower case
    uint8_t Type;     // readdir's d_type: DT_DIR, DT_REG, DT_LNK, DT_UNKNOWN...
    bool Several;     // other entries are spelt so in other letter cases
    bool Gone;        // removed since the reading
    std::string Spelt() const;
    bool Exact() const { return Lower == 0; }
  };

  // A folder's reading: every entry that is spelt dos_name in some letter
  // case, in the folder's order (lower and type as in Name), then Index.
  void Clear();
  void Append(std::string_view dos_name, uint16_t lower, uint8_t type);
  // Indexes the entries appended: of the entries with one upper-cased name
  // the exact spelling stays, else the last one, as a reading of the whole
  // folder finds it.
  void Index();

  // The name whose upper-cased form is dos_name (at most 12 characters);
  // null when none.
  Name* Find(std::string_view dos_name);
  // The same, made (added true) when there is none.
  Name& Take(std::string_view dos_name, bool& added);

 private:
  static void KeyOf(std::string_view dos_name, uint64_t (&key)[2]);
  static uint64_t Hash(const uint64_t (&key)[2]);
  // The slot where key (of hash) is, or the empty one where it would go.
  std::size_t SlotOf(const uint64_t (&key)[2], uint64_t hash) const;
  // Indexes every name afresh in twice as many slots as they need.
  void Rebuild(std::size_t slots);

  std::vector<Name> names_;
  // The high half of a name's hash, then its place in names_ + 1; 0 for an
  // empty slot. A power of two long.
  std::vector<uint64_t> slots_;
};

class FolderListings {
 public:
  // A host entry that a DOS name stands for.
  struct Entry {
    std::string Name;        // as spelt on the host
    unsigned char Type = 0;  // readdir's d_type: DT_DIR, DT_REG, DT_LNK, DT_UNKNOWN...
  };

  enum class Lookup { Found, Missing, NotAFolder };

  // The entry of folder (a resolved host path) whose name, upper-cased, is
  // dos_name (an 8.3 name in upper case); one spelt exactly so wins over a
  // case variant. NotAFolder when folder is not there or is no folder.
  Lookup Find(const std::string& folder, const std::string& dos_name, Entry& entry);

  // The program made name (type as d_type) in folder, or removed it.
  void Added(const std::string& folder, const std::string& name, unsigned char type);
  void Removed(const std::string& folder, const std::string& name);

 private:
  struct Stamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    struct timespec Modified {};
    struct timespec Changed {};
    bool operator==(const Stamp& other) const;
  };
  struct Listing {
    Stamp When;
    bool Stale = true;  // read it (again) at the next lookup
    FolderNames Names;
  };

  static bool StampOf(const std::string& folder, Stamp& stamp);
  // A change after now could leave the folder's modification time in
  // stamp as it is: the time is no older than the file system's
  // granularity.
  static bool TimeMayRepeat(const Stamp& stamp, const struct timespec& now);
  // The listing of folder as it is now; null when folder is no folder.
  Listing* Current(const std::string& folder);
  void Read(const std::string& folder, Listing& listing);
  // After a change of the program's own: the folder's new times.
  void Restamp(const std::string& folder, Listing& listing);

  std::unordered_map<std::string, Listing> listings_;
};

// How many folder listings this process has read, on every drive; for the
// tests.
uint64_t FolderReadings();

// The upper-cased DOS name that host entry name is a spelling of; false
// when name is no 8.3 name in any letter case, so that no DOS name stands
// for it.
bool DosNameOfEntry(const char* name, std::string& dos_name);
