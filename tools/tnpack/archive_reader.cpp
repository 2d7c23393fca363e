/*
 * Reads an archive front to back: OpenArchive sets up the reader, NextHeader takes one header, and
 * then SkipMember or DecodeMember must pass over that member's code stream before NextHeader is
 * called again. DecodeMember lets the decoder pull compressed bytes through RefillFromArchive and
 * hands each decoded block to the sink. Position is moved with every read and seek, because the
 * seeks and the check against the file's size are worked out from it. After a failure the file may
 * stand in the middle of a member, so no further header can be read from it.
 */
#include "tools/tnpack/archive_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "expand/lzw_decoder.h"

namespace {

// A refill's count is handed over in 16 bits, so this must not pass 65535.
constexpr size_t InputBlockSize = 25000;
constexpr uint16_t OutputBlockSize = 25000;
constexpr size_t DictionaryBlockSize = 30000;
constexpr uint16_t DictionaryExponent = 3;

std::string Errno() { return std::strerror(errno); }

std::string ReadError(const ArchiveReader& reader) {
  // A short fread means either an error or the end of the file, and only the stream's error flag
  // tells them apart.
  return std::ferror(reader.File) ? "read failed: " + Errno() : "the archive ends early";
}

// The refill side of one member: how much of its compressed data is still
// to come.
struct MemberSource {
  ArchiveReader* Reader;
  uint32_t Remaining;
  uint8_t* Block;
};

// Gives the decoder its next block. A compressed size of 60000 comes as 25000, 25000 and 10000
// bytes; after that each call gives an empty block and still returns true, since the member's
// bytes running out is no read failure. False means that the file gave less than was asked.
bool RefillFromArchive(LzwDecoder& decoder) {
  MemberSource& source = *static_cast<MemberSource*>(decoder.RefillContext);
  // Never more than the member has left, or the next header would be swallowed as code.
  const size_t n = source.Remaining < InputBlockSize ? source.Remaining : InputBlockSize;
  const size_t got = n > 0 ? std::fread(source.Block, 1, n, source.Reader->File) : 0;
  source.Remaining -= uint32_t(got);
  source.Reader->Position += got;
  decoder.InputBlock = source.Block;
  decoder.InputCount = uint16_t(got);
  return got == n;
}

bool Skip(ArchiveReader& reader, uint64_t count, std::string& error) {
  if (count == 0) return true;
  if (reader.KnownSize) {
    // A seek past the end would succeed unnoticed; NextHeader has already checked the member's
    // size against the file's.
    if (fseeko(reader.File, off_t(reader.Position + count), SEEK_SET) != 0) {
      error = "seek failed: " + Errno();
      return false;
    }
    reader.Position += count;
    return true;
  }
  // A pipe cannot seek, so its bytes are read and thrown away, which also shows when they end too
  // soon.
  uint8_t buffer[65536];
  while (count > 0) {
    const size_t want = count < sizeof buffer ? size_t(count) : sizeof buffer;
    const size_t got = std::fread(buffer, 1, want, reader.File);
    reader.Position += got;
    count -= got;
    if (got != want) {
      error = ReadError(reader);
      return false;
    }
  }
  return true;
}

}  // namespace

ArchiveReader::~ArchiveReader() {
  if (File != nullptr && File != stdin) std::fclose(File);
}

bool OpenArchive(const std::string& path, ArchiveReader& reader, std::string& error) {
  if (path == "-") {
    // Read as a stream, whatever it is: its start need not be the file's.
    reader.Path = "standard input";
    // KnownSize stays false, so Skip reads instead of seeking and a member that is too long shows
    // only when its bytes run out.
    reader.File = stdin;
    return true;
  }
  reader.Path = path;
  reader.File = std::fopen(path.c_str(), "rb");
  if (reader.File == nullptr) {
    error = "cannot open " + path + ": " + Errno();
    return false;
  }
  struct stat info {};
  if (::fstat(fileno(reader.File), &info) != 0) {
    error = "cannot read " + path + ": " + Errno();
    // The file stays open on this and the next failure; the reader's destructor closes it.
    return false;
  }
  // Opening a folder for reading can succeed, with only the reads failing later, so it is refused
  // here by name.
  if (S_ISDIR(info.st_mode)) {
    error = path + " is a folder";
    return false;
  }
  reader.KnownSize = S_ISREG(info.st_mode);
  reader.FileSize = uint64_t(info.st_size);
  return true;
}

HeaderRead NextHeader(ArchiveReader& reader, ArchiveMemberHeader& header, std::string& error) {
  uint8_t bytes[ArchiveHeaderSize];
  const size_t got = std::fread(bytes, 1, ArchiveHeaderSize, reader.File);
  reader.Position += got;
  // Only an end exactly between two members is a proper one. A read error that gives no bytes
  // falls through to the fault below.
  if (got == 0 && std::feof(reader.File)) return HeaderRead::End;
  if (got != ArchiveHeaderSize) {
    error = std::ferror(reader.File)
                ? "read failed: " + Errno()
                : "the archive ends within the header of member " + std::to_string(reader.Members + 1) + " (" +
                      std::to_string(got) + " of " + std::to_string(ArchiveHeaderSize) + " bytes)";
    return HeaderRead::Fault;
  }
  header = ParseMemberHeader(bytes);
  // Counted before the checks, so that their messages give this member's own number, starting from
  // 1.
  ++reader.Members;
  if (header.CompressedSize < ShortestCodeStream) {
    error = MemberLabel(reader, header) + ": not a member: a compressed size of " +
            std::to_string(header.CompressedSize) + " bytes holds no code stream";
    return HeaderRead::Fault;
  }
  // Position is already past the header here: with a FileSize of 1000 and a Position of 400, a
  // compressed size of 600 passes and 601 does not.
  if (reader.KnownSize && header.CompressedSize > reader.FileSize - reader.Position) {
    error = MemberLabel(reader, header) + ": its compressed size of " + std::to_string(header.CompressedSize) +
            " bytes runs past the end of the file (" + std::to_string(reader.FileSize - reader.Position) +
            " bytes left)";
    return HeaderRead::Fault;
  }
  return HeaderRead::Member;
}

bool SkipMember(ArchiveReader& reader, const ArchiveMemberHeader& header, std::string& error) {
  return Skip(reader, header.CompressedSize, error);
}

bool DecodeMember(ArchiveReader& reader, const ArchiveMemberHeader& header, DecodedSink& sink, DecodedMember& result,
                  std::string& error) {
  // The blocks are the reader's, made once for all its members.
  std::vector<uint8_t>& input = reader.InputBlock;
  std::vector<uint8_t>& output = reader.OutputBlock;
  std::vector<uint8_t>& dictionary = reader.DictionaryBlock;
  std::vector<uint8_t>& history = reader.HistoryBlock;
  // The four blocks are sized together, so an empty input block stands for all of them. They must
  // not be resized later in the call, as the decoder holds pointers into them.
  if (input.empty()) {
    input.resize(InputBlockSize);
    output.resize(OutputBlockSize);
    dictionary.resize(DictionaryBlockSize);
    history.resize(DecoderHistoryBytes(OutputBlockSize));
  }
  MemberSource source{&reader, header.CompressedSize, input.data()};
  LzwDecoder decoder{};
  SetDecoderParameters(decoder, input.data(), RefillFromArchive, &source, output.data(), OutputBlockSize,
                       dictionary.data(), DictionaryExponent);
  SetDecoderHistory(decoder, history.data(), history.size());
  ResetDecoder(decoder);

  result = DecodedMember{};
  for (;;) {
    if (!DecodeBlock(decoder)) {
      error = std::ferror(reader.File) ? "read failed: " + Errno() : "bad or cut-off code stream";
      return false;
    }
    // A successful call without output marks the end of the member.
    if (decoder.OutputCount == 0) break;
    // The next round decodes into the same block, so the sink must be done with the bytes when it
    // returns.
    if (!sink.Take(output.data(), decoder.OutputCount, error)) return false;
    result.Size += decoder.OutputCount;
  }
  // Remaining counts bytes not yet fetched from the file, InputLeft those fetched but not used.
  // With a compressed size of 30000 and an end code within the first 25000, Remaining is 5000:
  // Exact is false, and the skip below passes over just those 5000, the rest of the block having
  // been read already.
  result.Exact = source.Remaining == 0 && decoder.InputLeft == 0;
  // Pass over the member's bytes not yet read, so the next header is found.
  return Skip(reader, source.Remaining, error);
}

std::string PrintableName(const std::string& name) {
  static const char Hex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < name.size(); ++i) {
    // Unsigned, since a negative char would index Hex out of its range below.
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte == '\\') {
      // Doubled only where it would read as the start of an escape.
      const bool escape_like = i + 1 < name.size() && (name[i + 1] == 'x' || name[i + 1] == '\\');
      text += escape_like ? "\\\\" : "\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      text += "\\x";
      text += Hex[byte >> 4];
      text += Hex[byte & 15];
    } else {
      text += name[i];
    }
  }
  return text;
}

// The number is the count of headers read, so the label fits only the header that NextHeader gave
// last.
std::string MemberLabel(const ArchiveReader& reader, const ArchiveMemberHeader& header) {
  // The field's bytes up to its NUL, or all 13 when it has none.
  const void* nul = std::memchr(header.Name, 0, MemberNameFieldSize);
  const size_t length =
      nul == nullptr ? MemberNameFieldSize : static_cast<size_t>(static_cast<const uint8_t*>(nul) - header.Name);
  const std::string name(reinterpret_cast<const char*>(header.Name), length);
  return "member " + std::to_string(reader.Members) + " '" + PrintableName(name) + "'";
}
