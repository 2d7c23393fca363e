// Archive expansion on arbitrary archive bytes, through the DOS layer into
// a scratch drive C that holds \TN and \TS.
//
// Input: byte 0 chooses the machine (bit 0: the archive lies in the program
// directory itself rather than in the root; bit 1: drive C has a limited
// amount of free space, byte 1 times 512 bytes; bit 2: the heap is too small
// for the three blocks); the rest is the archive.
//
// Checked against a model of the expansion that walks the archive member by
// member with the LZW decoder: the status is the one the model gives (and
// always one of the documented ones), \TN and \TS hold exactly the members
// finished before the failure with their decoded bytes, no partly written
// member remains, nothing else appears on the drive, the archive is
// unchanged, the run ends normally, and row 3 is blank afterwards.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/host/headless_frontend.h"
#include "console/leaf/dos_name.h"
#include "console/pc/machine/pc_screen.h"
#include "console/pc/run/platform.h"
#include "console/text_console.h"
#include "expand/archive_expansion.h"
#include "expand/lzw_decoder.h"
#include "fuzz_scratch.h"

namespace {

constexpr const char* Target = "archive_expansion";

// The model's view of one directory: host name -> bytes.
using Folder = std::map<std::string, std::string>;

struct Model {
  uint16_t Status = 0;
  Folder Program, Typeface;
};

// The model's refill: pieces of at most 25,000 bytes, never more than the
// compressed size, and short when the archive ends first.
struct ModelSource {
  const uint8_t* Archive;
  size_t Size;
  size_t Position;
  uint32_t Compressed;
  uint32_t Consumed = 0;
};

bool ModelRefill(LzwDecoder& decoder) {
  ModelSource& s = *static_cast<ModelSource*>(decoder.RefillContext);
  uint32_t n = s.Compressed - s.Consumed;
  if (n > 25000) n = 25000;
  s.Consumed += n;
  decoder.InputCount = static_cast<uint16_t>(n);
  const size_t available = s.Size - s.Position;
  const size_t arrived = n < available ? n : available;
  std::memcpy(decoder.InputBlock, s.Archive + s.Position, arrived);
  s.Position += arrived;
  return arrived == n;
}

bool IsOutline(const std::string& name) {
  const size_t directory_end = name.find_last_of("\\:");
  const size_t start = directory_end == std::string::npos ? 0 : directory_end + 1;
  const size_t dot = name.find('.', start);
  return dot != std::string::npos && name.substr(dot, 4) == ".OTL";
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The parts of a member name below its directory, "." and empty parts left
// out and ".." taking back the part before it; `named` gets every part that
// names something, the ones taken back too. False when the name leaves the
// directory: a drive, a leading separator, a ".." above it, or a folder part
// that ends in no file.
bool Resolve(const std::string& name, std::vector<std::string>& parts, std::vector<std::string>& named) {
  parts.clear();
  named.clear();
  if (name.find(':') != std::string::npos) return false;
  if (!name.empty() && IsSeparator(name[0])) return false;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsSeparator(name[i])) {
      part += name[i];
      continue;
    }
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
      named.push_back(part);
    }
    if (i == name.size() && (part.empty() || part == "." || part == "..") &&
        name.find_first_of("\\/") != std::string::npos) {
      return false;
    }
    part.clear();
  }
  return true;
}

Model Expected(const uint8_t* archive, size_t size, bool archive_in_program_dir, int64_t free_bytes, bool small_heap) {
  Model model;
  if (small_heap) {
    model.Status = 1;
    return model;
  }
  static std::unique_ptr<uint8_t[]> input(new uint8_t[25000]), output(new uint8_t[25000]),
      dictionary(new uint8_t[30000]);
  size_t position = 0;
  while (true) {
    if (position >= size) return model;
    if (size - position < 26) {
      model.Status = 100;
      return model;
    }
    const uint8_t* header = archive + position;
    position += 26;
    const void* nul = std::memchr(header, 0, 13);
    const std::string name = nul == nullptr
                                 ? std::string()
                                 : std::string(reinterpret_cast<const char*>(header),
                                               static_cast<size_t>(static_cast<const uint8_t*>(nul) - header));
    const uint32_t compressed =
        uint32_t{header[22]} | uint32_t{header[23]} << 8 | uint32_t{header[24]} << 16 | uint32_t{header[25]} << 24;
    const bool outline = IsOutline(name);
    std::vector<std::string> parts, named;
    if (!Resolve(name, parts, named)) {
      model.Status = 5;
      return model;
    }
    std::string host_name;
    if (parts.empty()) {
      model.Status = 5;  // the bare directory
      return model;
    }
    // DOS fails a path at any part it cannot name, one taken back too.
    for (const std::string& part : named) {
      if (!MakeDosName(part, host_name)) {
        model.Status = 3;
        return model;
      }
    }
    // No folder is ever made below the two directories.
    if (parts.size() > 1) {
      model.Status = 3;
      return model;
    }
    MakeDosName(parts[0], host_name);
    if (archive_in_program_dir && !outline && host_name == "TN1.PRG") {
      model.Status = 5;  // would overwrite the archive
      return model;
    }
    Folder& folder = outline ? model.Typeface : model.Program;
    if (auto old = folder.find(host_name); old != folder.end()) {
      if (free_bytes >= 0) free_bytes += static_cast<int64_t>(old->second.size());
    }
    std::string& bytes = folder[host_name];
    bytes.clear();

    ModelSource source{archive, size, position, compressed};
    LzwDecoder decoder{};
    SetDecoderParameters(decoder, input.get(), ModelRefill, &source, output.get(), 25000, dictionary.get(), 3);
    ResetDecoder(decoder);
    do {
      if (!DecodeBlock(decoder)) {
        model.Status = 1;
        folder.erase(host_name);
        return model;
      }
      if (decoder.OutputCount > 0) {
        if (free_bytes >= 0 && decoder.OutputCount > free_bytes) {
          model.Status = 101;
          folder.erase(host_name);
          return model;
        }
        if (free_bytes >= 0) free_bytes -= decoder.OutputCount;
        bytes.append(reinterpret_cast<const char*>(output.get()), decoder.OutputCount);
      }
    } while (decoder.OutputCount != 0);
    position = source.Position;
  }
}

struct Run {
  std::string ArchivePath;  // DOS path
  uint16_t Status = 0xFFFF;
  bool RowBlank = false;
};
Run current;

void Entry() {
  fuzz::GiveBackFuzzerSignals();
  ExpandArchive(current.ArchivePath, "C:\\TN\\", "C:\\TS\\", current.Status);
  current.RowBlank = true;
  const uint8_t* buffer = ActiveScreenBuffer();
  for (int column = 0; column < 80; ++column) {
    if (buffer[(2 * 80 + column) * 2] != ' ') current.RowBlank = false;
  }
}

void ExpectFolder(const std::string& host, const Folder& expected, const char* which) {
  Folder actual;
  for (const auto& entry : std::filesystem::directory_iterator(host)) {
    if (!entry.is_regular_file() || entry.is_symlink()) fuzz::Fail(Target, std::string("not a plain file in ") + which);
    actual[entry.path().filename().string()] = fuzz::ReadBytes(entry.path().string());
  }
  if (actual.size() != expected.size()) {
    fuzz::Fail(Target, std::string(which) + " holds " + std::to_string(actual.size()) + " files, expected " +
                           std::to_string(expected.size()));
  }
  for (const auto& [name, bytes] : expected) {
    auto it = actual.find(name);
    if (it == actual.end()) fuzz::Fail(Target, std::string(which) + " lacks " + name);
    if (it->second != bytes) fuzz::Fail(Target, std::string(which) + "\\" + name + " has other bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool in_program_dir = data[0] & 1;
  const int64_t free_bytes = (data[0] & 2) ? int64_t{data[1]} * 512 : -1;
  const bool small_heap = (data[0] & 0x1C) == 0x1C;
  const uint8_t* archive = data + 2;
  const size_t archive_size = size - 2;

  const std::string root = fuzz::Scratch() + "/drive";
  fuzz::MakeEmpty(root);
  std::filesystem::create_directory(root + "/TN");
  std::filesystem::create_directory(root + "/TS");
  const std::string archive_host = root + (in_program_dir ? "/TN/TN1.PRG" : "/TN1.PRG");
  fuzz::WriteBytes(archive_host, archive, archive_size);
  current = Run{};
  current.ArchivePath = in_program_dir ? "C:\\TN\\TN1.PRG" : "C:\\TN1.PRG";

  PlatformConfig config;
  config.DriveRoots[2] = {root};
  config.HostWorkingDirectory = root;
  config.FreeBytes[2] = free_bytes;
  if (small_heap) config.HeapBytes = 60000;
  std::string error;
  auto frontend = MakeHeadlessFrontend("", error);
  fuzz::NoteFuzzerSignals();
  const int code = RunPlatform(config, std::move(frontend), Entry);
  fuzz::LeaveIfStopped(code);
  if (code != 0) fuzz::Fail(Target, "the run ended with code " + std::to_string(code));

  const Model model = Expected(archive, archive_size, in_program_dir, free_bytes, small_heap);
  if (current.Status != model.Status) {
    fuzz::Fail(Target, "status " + std::to_string(current.Status) + ", expected " + std::to_string(model.Status));
  }
  if (!current.RowBlank) fuzz::Fail(Target, "row 3 not blank");

  // Nothing but the archive and the two folders' members.
  for (const std::string& entry : fuzz::Tree(root)) {
    const bool expected = entry == "TN/" || entry == "TS/" || (!in_program_dir && entry == "TN1.PRG") ||
                          ((entry.rfind("TN/", 0) == 0 || entry.rfind("TS/", 0) == 0) &&
                           entry.find('/', 3) == std::string::npos && entry.size() > 3);
    if (!expected) fuzz::Fail(Target, "unexpected entry " + entry);
  }
  if (fuzz::ReadBytes(archive_host) != std::string(reinterpret_cast<const char*>(archive), archive_size)) {
    fuzz::Fail(Target, "the archive changed");
  }
  Folder program = model.Program;
  if (in_program_dir) program["TN1.PRG"] = std::string(reinterpret_cast<const char*>(archive), archive_size);
  ExpectFolder(root + "/TN", program, "\\TN");
  ExpectFolder(root + "/TS", model.Typeface, "\\TS");
  return 0;
}
