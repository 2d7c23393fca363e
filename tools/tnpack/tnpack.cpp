// tnpack: makes and inspects the distribution archives that the setup
// program expands.
//
//   tnpack create ARCHIVE FILE...   pack the files, each under its base name
//   tnpack list ARCHIVE             name, original and compressed size of each member
//   tnpack extract ARCHIVE DIR      expand every member into DIR
//   tnpack verify ARCHIVE           check that every member decodes to its end
//                                   code within exactly its compressed size
//
// Exit code 0 on success, 1 with a one-line message on stderr otherwise.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "expand/archive_format.h"
#include "expand/lzw_decoder.h"
#include "expand/lzw_encoder.h"

namespace {

constexpr size_t InputBlockSize = 25000;
constexpr uint16_t OutputBlockSize = 25000;
constexpr size_t DictionaryBlockSize = 30000;
constexpr uint16_t DictionaryExponent = 3;

int Fail(const std::string& message) {
  std::fprintf(stderr, "tnpack: %s\n", message.c_str());
  return 1;
}

std::string Errno() { return std::strerror(errno); }

int Usage() {
  return Fail("usage: tnpack create ARCHIVE FILE... | list ARCHIVE | extract ARCHIVE DIR | verify ARCHIVE");
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  data.clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A member name that can be written into a directory as it stands.
bool SafeMemberName(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  return name.find_first_of("/\\:") == std::string::npos;
}

// The refill side of one member: the archive file and how much of the
// member's compressed data is still to come.
struct MemberSource {
  FILE* Archive;
  uint32_t Remaining;
  uint8_t* Block;
};

bool RefillFromArchive(LzwDecoder& decoder) {
  MemberSource& source = *static_cast<MemberSource*>(decoder.RefillContext);
  size_t n = source.Remaining < InputBlockSize ? source.Remaining : InputBlockSize;
  const size_t got = n > 0 ? std::fread(source.Block, 1, n, source.Archive) : 0;
  source.Remaining -= uint32_t(got);
  decoder.InputBlock = source.Block;
  decoder.InputCount = uint16_t(got);
  return got == n;
}

struct Blocks {
  std::vector<uint8_t> Input = std::vector<uint8_t>(InputBlockSize);
  std::vector<uint8_t> Output = std::vector<uint8_t>(OutputBlockSize);
  std::vector<uint8_t> Dictionary = std::vector<uint8_t>(DictionaryBlockSize);
};

// Decodes the member whose header was just read, writing its bytes to out
// when out is not null. On success the archive stands at the next header.
// exact tells whether the code stream ended on the last of its bytes.
bool DecodeMember(FILE* archive, const ArchiveMemberHeader& header, Blocks& blocks, FILE* out,
                  uint64_t& decodedSize, bool& exact, std::string& error) {
  MemberSource source{archive, header.CompressedSize, blocks.Input.data()};
  LzwDecoder decoder{};
  decoder.InputBlock = blocks.Input.data();
  decoder.InputCount = 0;
  decoder.Refill = RefillFromArchive;
  decoder.RefillContext = &source;
  decoder.OutputBlock = blocks.Output.data();
  decoder.OutputBlockSize = OutputBlockSize;
  decoder.Dictionary = blocks.Dictionary.data();
  decoder.DictionaryExponent = DictionaryExponent;
  ResetDecoder(decoder);

  decodedSize = 0;
  for (;;) {
    if (!DecodeBlock(decoder)) {
      error = "bad or cut-off code stream";
      return false;
    }
    if (decoder.OutputCount == 0) break;
    if (out != nullptr && std::fwrite(blocks.Output.data(), 1, decoder.OutputCount, out) != decoder.OutputCount) {
      error = "write failed: " + Errno();
      return false;
    }
    decodedSize += decoder.OutputCount;
  }
  exact = source.Remaining == 0 && decoder.InputLeft == 0;
  // Skip the member's bytes not yet read, so the next header is found.
  if (source.Remaining > 0 && std::fseek(archive, long(source.Remaining), SEEK_CUR) != 0) {
    error = "seek failed: " + Errno();
    return false;
  }
  return true;
}

// Reads the next header. False at the clean end of the archive (eof set)
// or on a short header (error set).
bool NextHeader(FILE* archive, ArchiveMemberHeader& header, bool& eof, std::string& error) {
  uint8_t bytes[ArchiveHeaderSize];
  const size_t got = std::fread(bytes, 1, ArchiveHeaderSize, archive);
  eof = false;
  if (got == 0 && std::feof(archive)) {
    eof = true;
    return false;
  }
  if (got != ArchiveHeaderSize) {
    error = std::ferror(archive) ? "read failed: " + Errno() : "archive ends within a member header";
    return false;
  }
  header = ParseMemberHeader(bytes);
  return true;
}

int Create(const std::string& archivePath, const std::vector<std::string>& files) {
  std::vector<uint8_t> archive;
  for (const std::string& path : files) {
    const std::string name = BaseName(path);
    if (name.empty() || name.size() > MemberNameMaxLength) {
      return Fail("member name '" + name + "' does not fit 12 characters");
    }
    if (!SafeMemberName(name)) return Fail("member name '" + name + "' is not a plain file name");
    std::vector<uint8_t> data;
    if (!ReadWholeFile(path, data)) return Fail("cannot read " + path + ": " + Errno());
    if (data.size() > UINT32_MAX) return Fail(path + " is too large");
    const std::vector<uint8_t> code = LzwEncode(data.data(), data.size());
    if (code.size() > UINT32_MAX) return Fail(path + " is too large");
    ArchiveMemberHeader header;
    if (!MakeMemberHeader(name, uint32_t(code.size()), uint32_t(data.size()), header)) {
      return Fail("member name '" + name + "' cannot be stored");
    }
    uint8_t bytes[ArchiveHeaderSize];
    PackMemberHeader(header, bytes);
    archive.insert(archive.end(), bytes, bytes + ArchiveHeaderSize);
    archive.insert(archive.end(), code.begin(), code.end());
  }
  const std::string temporary = archivePath + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) return Fail("cannot create " + temporary + ": " + Errno());
  const bool written = std::fwrite(archive.data(), 1, archive.size(), f) == archive.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), archivePath.c_str()) != 0) {
    const std::string why = Errno();
    std::remove(temporary.c_str());
    return Fail("cannot write " + archivePath + ": " + why);
  }
  return 0;
}

// Walks the members of an archive to list, extract or verify them.
enum class Walk { List, Extract, Verify };

int WalkArchive(const std::string& archivePath, Walk walk, const std::string& dir) {
  FILE* archive = std::fopen(archivePath.c_str(), "rb");
  if (archive == nullptr) return Fail("cannot open " + archivePath + ": " + Errno());
  Blocks blocks;
  std::string error;
  int members = 0;
  for (;;) {
    ArchiveMemberHeader header;
    bool eof = false;
    if (!NextHeader(archive, header, eof, error)) {
      std::fclose(archive);
      if (eof) break;
      return Fail(archivePath + ": " + error);
    }
    ++members;
    const std::string name = MemberName(header);
    uint32_t originalSize = 0;
    const bool haveOriginal = StoredOriginalSize(header, originalSize);
    if (walk == Walk::List) {
      const std::string original = haveOriginal ? std::to_string(originalSize) : "-";
      std::printf("%-12s %10s %10u\n", name.c_str(), original.c_str(), unsigned(header.CompressedSize));
      if (std::fseek(archive, long(header.CompressedSize), SEEK_CUR) != 0) {
        std::fclose(archive);
        return Fail(archivePath + ": seek failed: " + Errno());
      }
      continue;
    }

    FILE* out = nullptr;
    std::string outPath;
    if (walk == Walk::Extract) {
      if (!SafeMemberName(name)) {
        std::fclose(archive);
        return Fail(archivePath + ": refusing member name '" + name + "'");
      }
      outPath = dir + "/" + name;
      out = std::fopen(outPath.c_str(), "wb");
      if (out == nullptr) {
        std::fclose(archive);
        return Fail("cannot create " + outPath + ": " + Errno());
      }
    }
    uint64_t decodedSize = 0;
    bool exact = false;
    bool ok = DecodeMember(archive, header, blocks, out, decodedSize, exact, error);
    if (ok && walk == Walk::Verify) {
      if (!exact) {
        ok = false;
        error = "code stream ends before its compressed size";
      } else if (haveOriginal && decodedSize != originalSize) {
        ok = false;
        error = "decodes to " + std::to_string(decodedSize) + " bytes, not " + std::to_string(originalSize);
      }
    }
    if (out != nullptr && std::fclose(out) != 0 && ok) {
      ok = false;
      error = "write failed: " + Errno();
    }
    if (!ok) {
      if (!outPath.empty()) std::remove(outPath.c_str());
      std::fclose(archive);
      return Fail(archivePath + ": member " + std::to_string(members) + " '" + name + "': " + error);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const std::string archive = argv[2];
  if (command == "create" && argc >= 4) return Create(archive, std::vector<std::string>(argv + 3, argv + argc));
  if (command == "list" && argc == 3) return WalkArchive(archive, Walk::List, "");
  if (command == "extract" && argc == 4) return WalkArchive(archive, Walk::Extract, argv[3]);
  if (command == "verify" && argc == 3) return WalkArchive(archive, Walk::Verify, "");
  return Usage();
}
