// Reading distribution archives for tnpack: the members' headers one after
// another, with the checks a header allows on its own, and the decoding of
// a member's code stream into a sink.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "expand/archive_expansion.h"
#include "expand/archive_format.h"

struct ArchiveReader {
  std::string Path;
  FILE* File = nullptr;
  bool KnownSize = false;  // a regular file, whose size is FileSize
  uint64_t FileSize = 0;
  uint64_t Position = 0;  // where the next header starts
  int Members = 0;        // headers read so far
  // The decoder's blocks, kept from one member to the next.
  std::vector<uint8_t> InputBlock, OutputBlock, DictionaryBlock;
  std::vector<uint8_t> HistoryBlock;  // the decoder's history, beside its three blocks
  ~ArchiveReader();
};

// The shortest code stream: the end code alone, in two bytes.
constexpr uint32_t ShortestCodeStream = 2;

// Opens the archive at path, "-" for standard input; false with error set
// when it cannot be read.
bool OpenArchive(const std::string& path, ArchiveReader& reader, std::string& error);

enum class HeaderRead { Member, End, Fault };

// The next member header. Fault with error set when the archive ends
// within the header, the member's compressed size is too small for any
// code stream, or it runs past the end of the file: such a header is no
// member, and nothing after it can be found.
HeaderRead NextHeader(ArchiveReader& reader, ArchiveMemberHeader& header, std::string& error);

// Passes over the current member's code stream.
bool SkipMember(ArchiveReader& reader, const ArchiveMemberHeader& header, std::string& error);

// Takes each block of decoded bytes; false (with error set) stops the
// decoding.
struct DecodedSink {
  virtual bool Take(const uint8_t* data, size_t size, std::string& error) = 0;
  virtual ~DecodedSink() = default;
};

struct DecodedMember {
  uint64_t Size = 0;   // bytes decoded
  bool Exact = false;  // the end code came in the last byte of the compressed size
};

// Decodes the current member into sink. On success the reader stands at the
// next header, however much of the compressed size the code stream used.
// False with error set when the code stream is bad or runs past its
// compressed size, a read fails, or the sink refused a block.
bool DecodeMember(ArchiveReader& reader, const ArchiveMemberHeader& header, DecodedSink& sink, DecodedMember& result,
                  std::string& error);

// A name for messages and listings: bytes below 0x20, 0x7F and above
// written as \xNN, so that no name can send control sequences to a
// terminal, and a backslash as \\ where an x or a backslash follows it
// (else as it stands: "SUB\X.TXT"); the rest as they stand.
std::string PrintableName(const std::string& name);

// "member 3 'NAME'" for messages.
std::string MemberLabel(const ArchiveReader& reader, const ArchiveMemberHeader& header);
