/*
 * Packs one input into an archive member in a single pass. The sizes in the header are known only
 * at the end, so WriteMember leaves a gap for it at offset, writes the code stream behind the gap
 * as the encoder produces it, and fills in the header last. The output must therefore allow writes
 * at a given position, which a pipe does not.
 */
#include "tools/tnpack/member_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "expand/archive_format.h"
#include "expand/lzw_encoder.h"

namespace {

constexpr size_t ReadPieceSize = 65536;

bool WriteAt(int out, const uint8_t* data, size_t size, uint64_t offset, std::string& error) {
  while (size > 0) {
    const ssize_t done = ::pwrite(out, data, size, off_t(offset));
    if (done < 0 && errno == EINTR) continue;
    // A write of nothing counts as a failure, or the loop could go round for ever.
    if (done <= 0) {
      error = std::string("write failed: ") + (done < 0 ? std::strerror(errno) : "nothing written");
      return false;
    }
    data += done;
    size -= size_t(done);
    offset += uint64_t(done);
  }
  return true;
}

std::string TooLarge(const std::string& input_path, const char* what, uint64_t max) {
  return input_path + ": too large for an archive member: " + what + " would pass " + std::to_string(max) +
         " bytes, the most a member header can hold";
}

}  // namespace

bool WriteMember(int input, const std::string& input_path, const std::string& name, int out, uint64_t& offset,
                 const MemberLimits& limits, std::string& error) {
  LzwEncoder encoder;
  StartLzwEncoder(encoder);
  std::vector<uint8_t> piece(ReadPieceSize);
  const uint64_t code_start = offset + ArchiveHeaderSize;
  uint64_t original = 0;
  uint64_t compressed = 0;

  // Writes what the encoder has made so far, within the limit.
  auto drain = [&]() {
    // Checked before the write: with a limit of 100, 90 bytes written and 11 waiting are refused.
    if (compressed + encoder.Output.size() > limits.CompressedMax) {
      error = TooLarge(input_path, "its compressed size", limits.CompressedMax);
      return false;
    }
    if (!WriteAt(out, encoder.Output.data(), encoder.Output.size(), code_start + compressed, error)) return false;
    compressed += encoder.Output.size();
    // Emptied once written, so that memory stays bounded and no code is written twice.
    encoder.Output.clear();
    return true;
  };

  for (;;) {
    const ssize_t got = ::read(input, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + input_path + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    // Stops an endless input, and with the default limits keeps both sizes within the 32 bits they
    // are cast to below.
    if (original + uint64_t(got) > limits.OriginalMax) {
      error = TooLarge(input_path, "its size", limits.OriginalMax);
      return false;
    }
    original += uint64_t(got);
    FeedLzwEncoder(encoder, piece.data(), size_t(got));
    if (!drain()) return false;
  }
  // The encoder may still hold codes back, so one more drain follows. An empty input comes
  // straight here.
  FinishLzwEncoder(encoder);
  if (!drain()) return false;

  ArchiveMemberHeader header;
  if (!MakeMemberHeader(name, uint32_t(compressed), uint32_t(original), header)) {
    error = "member name '" + name + "' cannot be stored";
    return false;
  }
  uint8_t bytes[ArchiveHeaderSize];
  PackMemberHeader(header, bytes);
  if (!WriteAt(out, bytes, ArchiveHeaderSize, offset, error)) return false;
  // Moved only on success, so after a failure offset still marks where this member was to start.
  offset = code_start + compressed;
  return true;
}
