// The folder drive's listings against a reading of the whole folder, on
// arbitrary sequences of changes: the program's own (create, delete, make
// directory through the DOS services) and another program's (files and
// folders made and removed on the host, the folder's times then set anew).
//
// The machine: drive C on a scratch folder that holds a folder "aB", whose
// name the operations can spell too.
//
// Input: a sequence of operations, each a byte (bits 0-2 the kind, bit 3
// the folder: C:\ or C:\AB) and a length byte followed by that many name
// bytes, each mapped onto a small alphabet of letters in both cases, dots,
// a space, a tilde, a plus sign (which DOS refuses) and an accented letter,
// so that case variants, names that are no 8.3 name and names that cut to
// the same 8.3 name come often.
//
// Checked after every operation for the operation's name, and after every
// fourth and the last for the DOS name of every entry of both folders:
// LocateDosPath gives the host path that a walk with FolderEntryOfDosName
// (the plain implementation, which reads each folder whole) gives, with
// the same code.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/dos.h"
#include "console/leaf/dos_name.h"
#include "console/pc/dos/dos_machine.h"
#include "fuzz_scratch.h"
#include "support/dos_name_oracle.h"

namespace {

constexpr const char* Target = "folder_listing";
constexpr char Alphabet[] = "aAbBcC..~ xX+\xE9";

// Another program's change: the folder's times set to a value never used
// before, so that the change shows whatever the host clock's tick.
void Touch(const std::string& folder) {
  static long seconds = 1000000000;
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ++seconds;
  ::utimensat(AT_FDCWD, folder.c_str(), times, 0);
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// The host path and code of C:\<components> by reading each folder whole.
uint16_t PlainWalk(const std::string& root, const std::vector<std::string>& components, std::string& host) {
  host = root;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string entry = FolderEntryOfDosName(host, components[i]);
    host += "/" + (entry.empty() ? components[i] : entry);
    if (i + 1 < components.size()) {
      struct stat info {};
      if (entry.empty() || ::stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return DosPathNotFound;
    }
  }
  return DosOk;
}

void Check(const std::string& root, const std::string& folder_name, const std::string& dos_name) {
  std::vector<std::string> components;
  if (!folder_name.empty()) components.push_back(folder_name);
  components.push_back(dos_name);
  std::string dos_path = "C:\\";
  for (std::size_t i = 0; i < components.size(); ++i) dos_path += (i > 0 ? "\\" : "") + components[i];
  DosPath resolved;
  MediumPlace place;
  const uint16_t code = LocateDosPath(dos_path, resolved, place);
  std::string expected;
  const uint16_t expected_code = PlainWalk(root, components, expected);
  if (code != expected_code) {
    fuzz::Fail(Target,
               dos_path + " gave " + std::to_string(code) + ", a whole reading " + std::to_string(expected_code));
  }
  if (code == DosOk && place.Host != expected) {
    fuzz::Fail(Target, dos_path + " found " + place.Host + ", a whole reading " + expected);
  }
}

// The operation's name in both folders; with every_entry, the DOS name of
// every entry of both too.
void CheckAll(const std::string& root, const std::string& extra, bool every_entry) {
  std::string sub_host;
  const bool sub = PlainWalk(root, {"AB", "X"}, sub_host) == DosOk;
  for (const std::string& folder_name : {std::string(), std::string("AB")}) {
    std::vector<std::string> names = {extra, "MISSING"};
    if (every_entry && (folder_name.empty() || sub)) {
      const std::string folder = folder_name.empty() ? root : sub_host.substr(0, sub_host.rfind('/'));
      for (const std::string& entry : Entries(folder)) {
        std::string dos_name;
        if (MakeDosName(entry, dos_name)) names.push_back(dos_name);
      }
    }
    for (const std::string& name : names) {
      if (!name.empty()) Check(root, folder_name, name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = fuzz::Scratch() + "/c";
  fuzz::MakeEmpty(root + "/aB");
  PlatformConfig config;
  config.DriveRoots[2] = {root};
  config.HostWorkingDirectory = root;
  std::string error;
  if (!StartDos(config, error)) fuzz::Fail(Target, error);

  std::size_t at = 0;
  for (int operations = 0; at + 2 <= size && operations < 24; ++operations) {
    const uint8_t op = data[at];
    std::size_t length = data[at + 1] % 16;
    at += 2;
    if (length > size - at) length = size - at;
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += Alphabet[data[at + i] % (sizeof Alphabet - 1)];
    at += length;
    if (name.empty() || name == "." || name == "..") continue;

    std::string sub_host;
    const bool in_sub = (op & 8) != 0;
    if (in_sub && PlainWalk(root, {"AB", "X"}, sub_host) != DosOk) continue;
    const std::string folder = in_sub ? sub_host.substr(0, sub_host.rfind('/')) : root;
    std::string dos_name;
    const bool is_dos_name = MakeDosName(name, dos_name);
    const std::string dos_path = std::string("C:\\") + (in_sub ? "AB\\" : "") + dos_name;
    switch (op & 7) {
      case 0:  // another program makes a file
        fuzz::WriteBytes(folder + "/" + name, "x", 1);
        Touch(folder);
        break;
      case 1: {  // another program removes an entry, a folder with all in it
        std::error_code ec;
        std::filesystem::remove_all(folder + "/" + name, ec);
        Touch(folder);
        break;
      }
      case 2:  // another program makes a folder
        ::mkdir((folder + "/" + name).c_str(), 0777);
        Touch(folder);
        break;
      case 3:
      case 4:
        if (is_dos_name) {
          DosFile file;
          DosCreate(file, dos_path);
          DosClose(file);
          static_cast<void>(IoResult());  // whatever the code, the listing must follow
        }
        break;
      case 5:
        if (is_dos_name) {
          DosDelete(dos_path);
          static_cast<void>(IoResult());
        }
        break;
      case 6:
        if (is_dos_name) {
          DosMakeDirectory(dos_path);
          static_cast<void>(IoResult());
        }
        break;
      default:  // a lookup alone
        break;
    }
    // Every entry now and then: an operation changes the lookups of its own
    // name, and a folder read again those of all.
    CheckAll(root, is_dos_name ? dos_name : std::string(), operations % 4 == 3 || operations == 23 || at + 2 > size);
  }
  return 0;
}
