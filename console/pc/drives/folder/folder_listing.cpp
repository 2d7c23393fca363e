#include "console/pc/drives/folder/folder_listing.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "console/leaf/ascii.h"
#include "console/leaf/dos_name.h"

namespace {
uint64_t readings = 0;
}  // namespace

uint64_t FolderReadings() { return readings; }

bool DosNameOfEntry(const char* name, std::string& dos_name) {
  dos_name.clear();
  std::size_t base = 0, extension = 0;
  bool dot = false;
  for (const char* at = name; *at != '\0'; ++at) {
    const auto c = static_cast<unsigned char>(*at);
    if (c == '.') {
      if (dot || base == 0) return false;
      dot = true;
    } else if (!IsDosNameCharacter(c) || (dot ? ++extension > 3 : ++base > 8)) {
      return false;
    }
    dos_name += static_cast<char>(AsciiUpper(c));
  }
  return base > 0 && (!dot || extension > 0);
}

// --- FolderNames ----------------------------------------------------------

std::string FolderNames::Name::Spelt() const {
  char bytes[16];
  std::memcpy(bytes, Key, sizeof bytes);
  const std::size_t length = ::strnlen(bytes, sizeof bytes);
  for (std::size_t i = 0; i < length; ++i) {
    if ((Lower >> i & 1) != 0) bytes[i] = static_cast<char>(bytes[i] - 'A' + 'a');
  }
  return std::string(bytes, length);
}

void FolderNames::KeyOf(std::string_view dos_name, uint64_t (&key)[2]) {
  char bytes[16] = {};
  std::memcpy(bytes, dos_name.data(), std::min(dos_name.size(), sizeof bytes - 1));
  std::memcpy(key, bytes, sizeof bytes);
}

uint64_t FolderNames::Hash(const uint64_t (&key)[2]) {
  // splitmix64's finish: every bit of the name reaches the low bits, which
  // pick the slot, and the high ones, which the slot keeps.
  uint64_t h = key[0] * 0x9E3779B97F4A7C15u + key[1];
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9u;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBu;
  return h ^ (h >> 31);
}

namespace {
constexpr uint64_t HighHalf = 0xFFFFFFFF00000000u;
}  // namespace

std::size_t FolderNames::SlotOf(const uint64_t (&key)[2], uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint64_t taken = slots_[slot];
    if (taken == 0) return slot;
    if ((taken & HighHalf) != (hash & HighHalf)) continue;
    const Name& name = names_[(taken & ~HighHalf) - 1];
    if (name.Key[0] == key[0] && name.Key[1] == key[1]) return slot;
  }
}

void FolderNames::Append(std::string_view dos_name, uint16_t lower, uint8_t type) {
  Name name{{0, 0}, lower, type, false, false};
  KeyOf(dos_name, name.Key);
  names_.push_back(name);
}

void FolderNames::Index() {
  std::size_t slots = 64;
  while (slots < names_.size() * 2) slots *= 2;
  Rebuild(slots);
}

void FolderNames::Rebuild(std::size_t slots) {
  slots_.assign(slots, 0);
  const std::size_t mask = slots - 1;
  // The slots of a large folder lie far apart in memory: each is fetched a
  // few names ahead of its use.
  constexpr std::size_t Ahead = 8;
  for (std::size_t i = 0; i < std::min(Ahead, names_.size()); ++i)
    __builtin_prefetch(&slots_[Hash(names_[i].Key) & mask]);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (i + Ahead < names_.size()) __builtin_prefetch(&slots_[Hash(names_[i + Ahead].Key) & mask]);
    Name& name = names_[i];
    if (name.Gone) continue;
    const uint64_t hash = Hash(name.Key);
    const std::size_t slot = SlotOf(name.Key, hash);
    if (slots_[slot] == 0) {
      slots_[slot] = (hash & HighHalf) | (i + 1);
      continue;
    }
    // Another spelling of a name already there.
    Name& first = names_[(slots_[slot] & ~HighHalf) - 1];
    first.Several = true;
    if (!first.Exact()) {
      first.Lower = name.Lower;
      first.Type = name.Type;
    }
    name.Gone = true;
  }
}

FolderNames::Name* FolderNames::Find(std::string_view dos_name) {
  if (slots_.empty() || dos_name.size() > 12) return nullptr;
  uint64_t key[2];
  KeyOf(dos_name, key);
  const uint64_t taken = slots_[SlotOf(key, Hash(key))];
  if (taken == 0) return nullptr;
  Name& name = names_[(taken & ~HighHalf) - 1];
  return name.Gone ? nullptr : &name;
}

FolderNames::Name& FolderNames::Take(std::string_view dos_name, bool& added) {
  // At most half the slots in use, so that probes stay short.
  if ((names_.size() + 1) * 2 > slots_.size()) Rebuild(std::max<std::size_t>(64, slots_.size() * 2));
  uint64_t key[2];
  KeyOf(dos_name, key);
  const uint64_t hash = Hash(key);
  const std::size_t slot = SlotOf(key, hash);
  added = slots_[slot] == 0;
  if (added) {
    names_.push_back(Name{{key[0], key[1]}, 0, 0, false, false});
    slots_[slot] = (hash & HighHalf) | names_.size();
  }
  Name& name = names_[(slots_[slot] & ~HighHalf) - 1];
  if (name.Gone) {
    // A name removed earlier, made again.
    name = Name{{key[0], key[1]}, 0, 0, false, false};
    added = true;
  }
  return name;
}

void FolderNames::Clear() {
  names_.clear();
  slots_.clear();
}

// --- FolderListings -------------------------------------------------------

namespace {

// How name (a spelling of dos_name) differs from it: its lower-case letters.
uint16_t LowerCaseOf(const char* name) {
  uint16_t lower = 0;
  for (std::size_t i = 0; name[i] != '\0' && i < 16; ++i) {
    if (name[i] >= 'a' && name[i] <= 'z') lower = static_cast<uint16_t>(lower | 1u << i);
  }
  return lower;
}

}  // namespace

bool FolderListings::Stamp::operator==(const Stamp& other) const {
  return Device == other.Device && Inode == other.Inode && Modified.tv_sec == other.Modified.tv_sec &&
         Modified.tv_nsec == other.Modified.tv_nsec && Changed.tv_sec == other.Changed.tv_sec &&
         Changed.tv_nsec == other.Changed.tv_nsec;
}

bool FolderListings::StampOf(const std::string& folder, Stamp& stamp) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  stamp.Device = info.st_dev;
  stamp.Inode = info.st_ino;
  stamp.Modified = info.st_mtim;
  stamp.Changed = info.st_ctim;
  return true;
}

bool FolderListings::TimeMayRepeat(const Stamp& stamp, const struct timespec& now) {
  // A time in whole seconds is taken as the file system's granularity: one
  // second, or two when the second is even, as FAT's always are. Finer
  // times change with every change. The margin covers the coarse clock the
  // kernel stamps with, which lags the real time by up to a tick.
  const struct timespec& modified = stamp.Modified;
  if (modified.tv_nsec != 0) return false;
  const int64_t granularity_ns = (modified.tv_sec % 2 == 0 ? 2 : 1) * int64_t{1000000000};
  constexpr int64_t MarginNs = 20000000;
  const int64_t age_ns = (int64_t{now.tv_sec} - modified.tv_sec) * 1000000000 + now.tv_nsec;
  return age_ns < granularity_ns + MarginNs;
}

FolderListings::Listing* FolderListings::Current(const std::string& folder) {
  struct timespec clock {};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  Stamp now;
  if (!StampOf(folder, now)) {
    listings_.erase(folder);
    return nullptr;
  }
  Listing& listing = listings_[folder];
  // The times are taken before the reading, so that a change made while
  // it reads is found at the next lookup.
  if (listing.Stale || !(listing.When == now)) {
    listing.When = now;
    Read(folder, listing);
    if (TimeMayRepeat(now, clock)) listing.Stale = true;
  }
  return &listing;
}

void FolderListings::Read(const std::string& folder, Listing& listing) {
  ++readings;
  listing.Names.Clear();
  listing.Stale = false;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    listing.Stale = true;
    return;
  }
  std::string dos_name;
  while (const dirent* entry = ::readdir(dir)) {
    if (DosNameOfEntry(entry->d_name, dos_name))
      listing.Names.Append(dos_name, LowerCaseOf(entry->d_name), entry->d_type);
  }
  listing.Names.Index();
  ::closedir(dir);
}

void FolderListings::Restamp(const std::string& folder, Listing& listing) {
  if (!StampOf(folder, listing.When)) listing.Stale = true;
}

FolderListings::Lookup FolderListings::Find(const std::string& folder, const std::string& dos_name, Entry& entry) {
  Listing* listing = Current(folder);
  if (listing == nullptr) return Lookup::NotAFolder;
  const FolderNames::Name* name = listing->Names.Find(dos_name);
  if (name == nullptr) return Lookup::Missing;
  entry.Name = name->Spelt();
  entry.Type = name->Type;
  return Lookup::Found;
}

void FolderListings::Added(const std::string& folder, const std::string& name, unsigned char type) {
  const auto at = listings_.find(folder);
  if (at == listings_.end() || at->second.Stale) return;
  Listing& listing = at->second;
  std::string dos_name;
  if (DosNameOfEntry(name.c_str(), dos_name)) {
    bool added = false;
    FolderNames::Name& spelt = listing.Names.Take(dos_name, added);
    const uint16_t lower = LowerCaseOf(name.c_str());
    if (added || lower == 0) {
      spelt.Several = !added;
      spelt.Lower = lower;
      spelt.Type = type;
    } else if (!spelt.Exact()) {
      // Which of two case variants a reading finds depends on the
      // folder's order: read it again.
      listing.Stale = true;
      return;
    } else {
      spelt.Several = true;
    }
  }
  Restamp(folder, listing);
}

void FolderListings::Removed(const std::string& folder, const std::string& name) {
  const auto at = listings_.find(folder);
  if (at == listings_.end() || at->second.Stale) return;
  Listing& listing = at->second;
  std::string dos_name;
  if (DosNameOfEntry(name.c_str(), dos_name)) {
    FolderNames::Name* spelt = listing.Names.Find(dos_name);
    if (spelt != nullptr) {
      if (spelt->Several || spelt->Lower != LowerCaseOf(name.c_str())) {
        // Another spelling of the name may take its place: read it again.
        listing.Stale = true;
        return;
      }
      spelt->Gone = true;
    }
  }
  Restamp(folder, listing);
}
