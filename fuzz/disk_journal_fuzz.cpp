// The redo journal against a plain model, the disk as bytes in memory with
// every write laid over it in order: reads through the journal, the bytes
// put in place, the journal read back by a later start, and that start on
// a journal file cut short or with bytes changed.
//
// Input: a byte for the disk's size (1 to 64 KiB), a byte for the marks
// of a volume in use (up to 7, at offsets from the input), then
// operations of 6 bytes: a kind (write or read), an offset and a length of
// two bytes each (cut to the disk), and a byte the written bytes start
// from. What is left after the operations cuts the journal file and
// changes its bytes for the last start.
//
// Checked: every read gives the model's bytes; Changes says whether the
// model differs from the disk; the journal sealed and put in place (the
// marks set while it is) leaves exactly the model's bytes; a start on a
// copy of the old disk from the sealed file finds it committed and leaves
// the model's bytes; a start from the file cut or changed leaves either
// the model's bytes (found committed) or the old disk's (not).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/pc/drives/disk/disk_journal.h"
#include "console/pc/fat/volume_bytes.h"
#include "support/memory_volume_bytes.h"

namespace {

constexpr uint64_t Identity = 0x1234;

std::size_t Two(const uint8_t* p) { return std::size_t{p[0]} | std::size_t{p[1]} << 8; }

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "disk_journal: %s\n", what);
  std::abort();
}

std::vector<uint8_t> FileBytes(int file) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(::lseek(file, 0, SEEK_END)));
  if (!bytes.empty() && ::pread(file, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    Fail("the journal file cannot be read");
  }
  return bytes;
}

int FileOf(const std::vector<uint8_t>& bytes) {
  const int file = ::memfd_create("journal", 0);
  if (file < 0 ||
      (!bytes.empty() && ::pwrite(file, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))) {
    Fail("no journal file");
  }
  return file;
}

// A start on a copy of old from the journal's bytes: what the disk holds
// after it, and whether the journal was found committed.
std::vector<uint8_t> Start(const std::vector<uint8_t>& old, const std::vector<uint8_t>& journal, bool& committed) {
  MemoryVolumeBytes disk(old);
  const int file = FileOf(journal);
  if (DiskJournal::Recover(disk, file, Identity, committed) != DosOk) Fail("a start failed on bytes in memory");
  ::close(file);
  return disk.Bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t disk_size = 1024 * (1 + data[0] % 64);
  std::vector<uint8_t> old(disk_size);
  for (std::size_t i = 0; i < disk_size; ++i) old[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<FatInUseBit> marks;
  marks.reserve(7);
  for (int i = 0; i < (data[1] & 7); ++i) {
    marks.push_back(FatInUseBit{(uint64_t{data[1]} * 131 * static_cast<uint64_t>(i + 1)) % disk_size,
                                static_cast<uint8_t>(1 << i), i % 2 == 0});
  }
  data += 2;
  size -= 2;

  MemoryVolumeBytes disk(old);
  std::vector<uint8_t> model = old;
  const int file = ::memfd_create("journal", 0);
  std::unique_ptr<DiskJournal> journal;
  const DiskJournal::Order order = [](uint64_t offset, std::size_t) { return static_cast<uint8_t>((offset >> 9) % 4); };
  if (DiskJournal::Start(disk, file, Identity, order, marks, journal) != DosOk) Fail("no journal");
  std::vector<uint8_t> bytes;
  while (size >= 6) {
    const uint8_t kind = data[0];
    const std::size_t offset = Two(data + 1) % disk_size;
    const std::size_t length = Two(data + 3) % (disk_size - offset + 1);
    const uint8_t start = data[5];
    data += 6;
    size -= 6;
    bytes.resize(length);
    if (kind % 3 != 0) {
      for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(start + i * 13);
      if (journal->Write(offset, bytes.data(), length) != DosOk) Fail("a write failed");
      std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(offset));
    } else {
      if (journal->Read(offset, bytes.data(), length) != DosOk) Fail("a read failed");
      if (!std::equal(bytes.begin(), bytes.end(), model.begin() + static_cast<std::ptrdiff_t>(offset))) {
        Fail("a read differs from the model");
      }
    }
  }
  bool changed = false;
  if (journal->Changes(changed) != DosOk || changed != (model != old)) Fail("Changes is wrong");
  if (journal->Seal() != DosOk) Fail("the seal failed");
  const std::vector<uint8_t> sealed = FileBytes(file);
  if (journal->Apply(disk, true) != DosOk || disk.Bytes != model) Fail("put in place, the disk is not the model");
  journal.reset();
  ::close(file);

  bool committed = false;
  if (Start(old, sealed, committed) != model || !committed) Fail("a start from the sealed journal is not the model");
  // The journal as a crash may leave it: cut, and bytes changed.
  std::vector<uint8_t> torn = sealed;
  if (size >= 2) torn.resize(Two(data) % (torn.size() + 1));
  for (std::size_t i = 2; i + 1 < size && !torn.empty(); i += 2) torn[data[i] * 257u % torn.size()] ^= data[i + 1];
  const std::vector<uint8_t> after = Start(old, torn, committed);
  if (after != (committed ? model : old)) Fail("a start from a torn journal is neither the old disk nor the model");
  return 0;
}
