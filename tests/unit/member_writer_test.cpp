// tnpack's member writer streams its input: an endless input ends with a
// refusal once the member header can no longer describe it, and what it
// writes decodes to the input.

#include "tools/tnpack/member_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "expand/archive_format.h"
#include "headless_fixture.h"
#include "lzw_test_support.h"

namespace {

// Owns the number it holds, so an early return from a failed ASSERT still closes the file. A
// failed open gives -1, which is left alone. Hand on Fd itself, not a copy of the struct: each
// copy would close the same number.
struct Descriptor {
  int Fd;
  explicit Descriptor(int fd) : Fd(fd) {}
  ~Descriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

TEST(MemberWriter, EndlessInputIsRefusedAtTheLimit) {
  // The header's limits are 4 GiB; smaller ones show the same checks quickly.
  struct LimitCase {
    MemberLimits Limits;
    const char* Message;
  };
  // Each case leaves the other limit at UINT32_MAX, so only the one under test can stop the
  // endless zeros. 500 bytes hold at most 444 codes of 9 bits or more; the k-th names at most k
  // zeros, so the refusal comes within about 100,000 zeros.
  const LimitCase cases[] = {
      {{1'000'000, UINT32_MAX}, "/dev/zero: too large for an archive member: its size would pass 1000000 bytes"},
      {{UINT32_MAX, 500}, "/dev/zero: too large for an archive member: its compressed size would pass 500 bytes"},
  };
  for (const LimitCase& c : cases) {
    fixture::TempFolder temp;
    Descriptor zero(::open("/dev/zero", O_RDONLY));
    Descriptor out(::open((temp / "A.PRG").c_str(), O_RDWR | O_CREAT, 0600));
    uint64_t offset = 0;
    std::string error;
    EXPECT_FALSE(WriteMember(zero.Fd, "/dev/zero", "ZERO", out.Fd, offset, c.Limits, error));
    // Finding the message at position 0 is a prefix test; the error may go on after it.
    EXPECT_EQ(error.rfind(c.Message, 0), 0u) << error;
    // A refused member must not advance the archive offset.
    EXPECT_EQ(offset, 0u);
  }
}

TEST(MemberWriter, MemberAtTheLimitDecodesToItsInput) {
  fixture::TempFolder temp;
  const std::string input(1'000'000, 'z');
  fixture::WriteFile(temp / "IN", input);
  Descriptor in(::open((temp / "IN").c_str(), O_RDONLY));
  Descriptor out(::open((temp / "A.PRG").c_str(), O_RDWR | O_CREAT, 0600));
  uint64_t offset = 0;
  std::string error;
  // The input is exactly as long as the limit, which is therefore inclusive: only a byte more
  // would be refused.
  ASSERT_TRUE(WriteMember(in.Fd, "IN", "IN", out.Fd, offset, {1'000'000, UINT32_MAX}, error)) << error;
  const std::string archive = fixture::ReadFile(temp / "A.PRG");
  ASSERT_EQ(archive.size(), offset);
  const ArchiveMemberHeader header = ParseMemberHeader(reinterpret_cast<const uint8_t*>(archive.data()));
  uint32_t original = 0;
  EXPECT_EQ(MemberName(header), "IN");
  EXPECT_TRUE(StoredOriginalSize(header, original) && original == input.size());
  EXPECT_EQ(header.CompressedSize, archive.size() - ArchiveHeaderSize);
  // The size passed only stops runaway output, past 1,025,000 bytes here; the comparison below is
  // what proves the length.
  const lzw_test::DecodeResult decoded =
      lzw_test::DecodeStream(lzw_test::Bytes(archive.begin() + ArchiveHeaderSize, archive.end()), input.size());
  EXPECT_TRUE(decoded.Ok && decoded.Output == lzw_test::Bytes(input.begin(), input.end()));
}

}  // namespace
