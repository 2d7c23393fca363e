/*
 * Appends a run's disk writes to a host file and keeps a map, by disk offset, of where the newest
 * bytes of each stretch lie. Reads go through that map and take the gaps from the disk, which
 * keeps its old bytes meanwhile. Start comes first, then reads and writes in any mix, then Seal,
 * which turns the map into an ordered list of pieces, and only then Apply. Recover needs no live
 * journal: it checks the file from its first byte, rebuilds the list and hands it to the same Put
 * that Apply uses.
 */
#include "console/pc/drives/disk/disk_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "console/pc/drives/disk/host_file_io.h"
#include "console/pc/drives/disk/raw_disk_bytes.h"

namespace {

constexpr char Magic[8] = {'T', 'N', 'S', 'J', 'R', 'N', 'L', '1'};
constexpr uint64_t HeaderBytes = 64;
constexpr uint32_t RecordTag = 0x44524352;  // "RCRD"
constexpr uint32_t CommitTag = 0x54494D43;  // "CMIT"
// The two headers must stay the same size: Recover reads 32 bytes before it knows which of them it
// has, and tells them apart by the tag.
constexpr uint64_t RecordHeaderBytes = 32;
constexpr uint64_t CommitHeaderBytes = 32;
constexpr uint64_t PieceBytes = 24, MarkBytes = 16;
constexpr uint64_t Chunk = 1 << 20;  // room is taken a megabyte at a time
// Writes of the volume's structures are kept in memory as well, and other
// writes up to 64 KiB until they make 64 MiB: directory entries, FAT
// sectors, new directory clusters, small files.
constexpr std::size_t SmallWrite = 64 << 10;
constexpr uint64_t MostKept = 64 << 20;

void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Goes through Get64, so eight bytes must be readable at p though four are used; callers pass
// offsets 0 and 4 of a 32-byte header.
uint32_t Get32(const uint8_t* p) { return static_cast<uint32_t>(Get64(p) & 0xFFFFFFFF); }

// A 64-bit checksum of count bytes, from seed: a torn or stale write shows
// as a mismatch (this guards against the host, not against an adversary).
uint64_t Checksum(uint64_t seed, const uint8_t* bytes, std::size_t count) {
  constexpr uint64_t K1 = 0xff51afd7ed558ccdULL, K2 = 0xc4ceb9fe1a85ec53ULL;
  // The length goes into the seed because the tail is padded with zeros: otherwise three zero
  // bytes and four would give the same sum.
  uint64_t h = seed ^ 0x9E3779B97F4A7C15ULL ^ (count * K2);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, bytes + i, 8);
    h ^= word * K1;
    h = ((h << 31) | (h >> 33)) * K2;
  }
  uint64_t tail = 0;
  for (std::size_t j = 0; i + j < count; ++j) tail |= uint64_t{bytes[i + j]} << (8 * j);
  h ^= tail * K1;
  h ^= h >> 33;
  h *= K1;
  h ^= h >> 33;
  h *= K2;
  return h ^ (h >> 33);
}

DosStatus Sync(int file) {
  while (::fdatasync(file) != 0) {
    if (errno != EINTR) return DosWriteFault;
  }
  return DosOk;
}

uint64_t HeaderSum(const uint8_t* header) { return Checksum(0, header, HeaderBytes - 8); }

}  // namespace

// Take counts from end_, which is still 0 here, so the header's 64 bytes are asked for once; end_
// moves past them only after they are written. On a failure journal already holds an object, so
// the caller has to go by the status and not by the pointer.
DosStatus DiskJournal::Start(VolumeBytes& disk, int file, uint64_t identity, Order order,
                             std::vector<FatInUseBit> marks, std::unique_ptr<DiskJournal>& journal) {
  journal.reset(new DiskJournal(disk, file));
  journal->order_ = std::move(order);
  journal->marks_ = std::move(marks);
  journal->salt_ = std::random_device{}() | uint64_t{std::random_device{}()} << 32;
  uint8_t header[HeaderBytes] = {};
  std::memcpy(header, Magic, sizeof Magic);
  Put64(header + 8, identity);
  Put64(header + 16, disk.Size());
  Put64(header + 24, journal->salt_);
  Put64(header + HeaderBytes - 8, HeaderSum(header));
  if (const DosStatus code = journal->Take(HeaderBytes); code != DosOk) return code;
  if (const DosStatus code = WriteFileAt(file, 0, header, sizeof header); code != DosOk) return code;
  journal->end_ = HeaderBytes;
  return DosOk;
}

DosStatus DiskJournal::Take(uint64_t bytes) {
  // Room for the commit record too: a piece for each held stretch, and the
  // marks, so that the commit cannot meet a full host.
  const uint64_t commit = CommitHeaderBytes + 8 + (held_.size() + 2) * PieceBytes + marks_.size() * MarkBytes;
  // One write adds at most two stretches to held_, when it lands inside an earlier one and leaves
  // a part on both sides: hence the 2 spare pieces. For the header of a new journal without marks,
  // commit is 32 + 8 + 48 = 88 and needed is 0 + 64 + 88 = 152.
  const uint64_t needed = end_ + bytes + commit;
  if (needed <= reserved_) return DosOk;
  const uint64_t ahead = std::max(needed - reserved_, Chunk);
  // At least a megabyte first, so that later small writes find room without a call; when the host
  // lacks that much, just the need, 152 bytes in that example.
  for (const uint64_t length : {ahead, needed - reserved_}) {
    // KEEP_SIZE leaves the file's length at what has been written, and Recover takes that length
    // as the limit of its records.
    if (::fallocate(file_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_), static_cast<off_t>(length)) == 0) {
      reserved_ += length;
      return DosOk;
    }
    if (errno == EOPNOTSUPP) {
      // The first test now passes for every request, and Write, seeing the same value, sends each
      // record out at once, so a full host shows at the write that meets it.
      reserved_ = UINT64_MAX;  // the writes themselves take it, then
      return DosOk;
    }
    if (errno != ENOSPC && errno != EDQUOT) break;
  }
  return WriteFailure(errno);
}

// Keeps the stretches in held_ from overlapping, which Read and Seal build on. With 0 to 100 held,
// a write of 40 to 60 leaves 0 to 40, the new 40 to 60, and 60 to 100 with At and Skip moved on by
// 60.
void DiskJournal::Hold(uint64_t offset, uint64_t end, Held held) {
  // What the new write covers of earlier ones goes; their other parts stay.
  const auto from = [](Held part, uint64_t skip) {
    part.At += skip;
    part.Skip += skip;
    return part;
  };
  auto it = held_.lower_bound(offset);
  if (it != held_.begin()) {
    auto before = std::prev(it);
    if (before->second.End > offset) {
      // The part beyond the new write is copied out before End is cut back below, or its own end
      // would be lost.
      if (before->second.End > end) held_.emplace(end, from(before->second, end - before->first));
      before->second.End = offset;
    }
  }
  while (it != held_.end() && it->first < end) {
    if (it->second.End <= end) {
      it = held_.erase(it);
      continue;
    }
    // This stretch starts inside the new write and ends beyond it: with 50 to 100 held and 30 to
    // 80 written, the rest moves to key 80 and skips 30 bytes.
    const Held rest = from(it->second, end - it->first);
    held_.erase(it);
    held_.emplace(end, rest);
    break;
  }
  held.End = end;
  held_[offset] = std::move(held);
}

// Walks the range from left to right, switching between disk and journal. With 100 to 200 held, a
// read of 50 to 250 takes 50 bytes from the disk, 100 from the journal and 50 from the disk again.
DosStatus DiskJournal::Read(uint64_t offset, void* bytes, std::size_t count) {
  if (offset > Size() || count > Size() - offset) return DosDataError;
  auto* out = static_cast<uint8_t*>(bytes);
  const uint64_t end = offset + count;
  auto it = held_.upper_bound(offset);
  if (it != held_.begin() && std::prev(it)->second.End > offset) --it;
  uint64_t at = offset;
  while (at < end) {
    if (it == held_.end() || it->first >= end) {
      return disk_.Read(at, out + (at - offset), static_cast<std::size_t>(end - at));
    }
    if (it->first > at) {
      if (const DosStatus code = disk_.Read(at, out + (at - offset), static_cast<std::size_t>(it->first - at));
          code != DosOk) {
        return code;
      }
      at = it->first;
    }
    const uint64_t stop = std::min(end, it->second.End);
    if (const DosStatus code =
            ReadHeld(it->second, at - it->first, out + (at - offset), static_cast<std::size_t>(stop - at));
        code != DosOk) {
      return code;
    }
    at = stop;
    ++it;
  }
  return DosOk;
}

DosStatus DiskJournal::Write(uint64_t offset, const void* bytes, std::size_t count) {
  if (sealed_) return DosWriteProtected;
  if (offset > Size() || count > Size() - offset) return DosDataError;
  if (count == 0) return DosOk;
  if (const DosStatus code = disk_.Reserve(offset, count); code != DosOk) return code;
  if (const DosStatus code = Take(RecordHeaderBytes + count); code != DosOk) return code;
  const auto* in = static_cast<const uint8_t*>(bytes);
  uint8_t header[RecordHeaderBytes] = {};
  Put32(header, RecordTag);
  Put32(header + 4, static_cast<uint32_t>(count));
  Put64(header + 8, offset);
  Put64(header + 16, records_);
  // The offset and the record number are in the seed too, so intact bytes under a changed offset
  // or out of sequence fail the check.
  Put64(header + 24, Checksum(salt_ ^ offset ^ (records_ << 32), in, count));
  // Records gather in memory and go to the file a megabyte at a time: the
  // room for them is taken already, so what fails then is the host.
  if (pending_.empty()) pending_at_ = end_;
  pending_.insert(pending_.end(), header, header + sizeof header);
  pending_.insert(pending_.end(), in, in + count);
  Held held;
  held.At = end_ + RecordHeaderBytes;
  held.Phase = order_ ? order_(offset, count) : 0;
  // Writes with a phase above 0 are kept whatever their size and do not count towards MostKept;
  // without an order function the phase is 0 and only the limits decide.
  if (held.Phase != 0 || (count <= SmallWrite && kept_ + count <= MostKept)) {
    held.Bytes = std::make_shared<const std::vector<uint8_t>>(in, in + count);
    if (held.Phase == 0) kept_ += count;
  }
  end_ += RecordHeaderBytes + count;
  ++records_;
  Hold(offset, offset + count, std::move(held));
  return pending_.size() >= Chunk || reserved_ == UINT64_MAX ? WritePending() : DosOk;
}

DosStatus DiskJournal::WritePending() {
  if (pending_.empty()) return DosOk;
  const DosStatus code = WriteFileAt(file_, pending_at_, pending_.data(), pending_.size());
  pending_.clear();
  return code;
}

DosStatus DiskJournal::ReadHeld(const Held& held, uint64_t skip, uint8_t* out, std::size_t count) const {
  if (held.Bytes) {
    std::memcpy(out, held.Bytes->data() + held.Skip + skip, count);
    return DosOk;
  }
  const uint64_t at = held.At + skip;
  // Records are queued whole and leave whole, so bytes that start at or after pending_at_ are in
  // pending_ up to their last one.
  if (!pending_.empty() && at >= pending_at_) {
    std::memcpy(out, pending_.data() + (at - pending_at_), count);
    return DosOk;
  }
  return ReadFileAt(file_, at, out, count) == DosOk ? DosOk : DosReadFault;
}

DosStatus DiskJournal::Changes(bool& changed) {
  changed = false;
  std::vector<uint8_t> before, after;
  for (const auto& [offset, held] : held_) {
    for (uint64_t at = offset; at < held.End;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(held.End - at, Chunk));
      before.resize(piece);
      after.resize(piece);
      if (const DosStatus code = disk_.Read(at, before.data(), piece); code != DosOk) return code;
      if (const DosStatus code = ReadHeld(held, at - offset, after.data(), piece); code != DosOk) return code;
      if (before != after) {
        changed = true;
        return DosOk;
      }
      at += piece;
    }
  }
  return DosOk;
}

DosStatus DiskJournal::Seal() {
  if (sealed_) return DosOk;
  // The stretches in their order, and the marks as the run leaves them.
  std::vector<std::pair<uint8_t, uint64_t>> order;
  order.reserve(held_.size());
  for (const auto& [offset, held] : held_) order.emplace_back(held.Phase, offset);
  // Pairs sort by phase, then by disk offset: phase 0 at 8192 comes before phase 1 at 512.
  // Neighbours within a phase end up side by side, which lets Put join them.
  std::sort(order.begin(), order.end());
  pieces_.clear();
  for (const auto& [phase, offset] : order) {
    const Held& held = held_.at(offset);
    pieces_.push_back(Piece{offset, held.End - offset, held.At});
  }
  sealed_marks_.clear();
  // Read goes through held_, so this is the byte as the run leaves it, or the disk's own where the
  // run wrote none. It has to happen before the commit record is built.
  for (const FatInUseBit& bit : marks_) {
    uint8_t final_byte = 0;
    if (const DosStatus code = Read(bit.Offset, &final_byte, 1); code != DosOk) return code;
    sealed_marks_.push_back(Mark{bit.Offset, MarkedInUse(bit, final_byte), final_byte});
  }
  // Two pieces and one mark make 32 + 48 + 16 + 8 = 104 bytes. The vector starts zeroed, so unused
  // bytes, such as 10 to 15 of a mark, are fixed under the checksum.
  std::vector<uint8_t> commit(CommitHeaderBytes + pieces_.size() * PieceBytes + sealed_marks_.size() * MarkBytes + 8);
  uint8_t* p = commit.data();
  Put32(p, CommitTag);
  Put64(p + 8, records_);
  Put64(p + 16, pieces_.size());
  Put64(p + 24, sealed_marks_.size());
  p += CommitHeaderBytes;
  for (const Piece& piece : pieces_) {
    Put64(p, piece.Offset);
    Put64(p + 8, piece.Length);
    Put64(p + 16, piece.At);
    p += PieceBytes;
  }
  for (const Mark& mark : sealed_marks_) {
    Put64(p, mark.Offset);
    p[8] = mark.InUse;
    p[9] = mark.Final;
    p += MarkBytes;
  }
  Put64(p, Checksum(salt_, commit.data(), commit.size() - 8));
  if (pending_.empty()) pending_at_ = end_;
  pending_.insert(pending_.end(), commit.begin(), commit.end());
  if (const DosStatus code = WritePending(); code != DosOk) return code;
  // sealed_ may be set only after this flush: Apply overwrites the disk on the strength of it, and
  // a crash there is made good from this file.
  if (const DosStatus code = Sync(file_); code != DosOk) return code;
  sealed_ = true;
  return DosOk;
}

DosStatus DiskJournal::Apply(VolumeBytes& target, bool in_use) {
  if (!sealed_) return DosWriteFault;
  return Put(target, pieces_, sealed_marks_, in_use,
             [this](const Piece& piece, uint64_t skip, uint8_t* out, std::size_t count) {
               // Each piece's Offset is still a key of held_, because Write refuses once sealed;
               // small writes come from memory this way.
               return ReadHeld(held_.at(piece.Offset), skip, out, count);
             });
}

DosStatus DiskJournal::Put(VolumeBytes& target, const std::vector<Piece>& pieces, const std::vector<Mark>& marks,
                           bool in_use, const ReadPiece& read) {
  if (in_use && !marks.empty()) {
    for (const Mark& mark : marks) {
      if (const DosStatus code = target.Write(mark.Offset, &mark.InUse, 1); code != DosOk) return code;
    }
    if (const DosStatus code = target.Flush(); code != DosOk) return code;
  }
  // Pieces that follow each other on the disk, in their order, go in one
  // write of up to a megabyte.
  std::vector<uint8_t> buffer;
  uint64_t start = 0;
  const auto write = [&]() {
    for (const Mark& mark : marks) {  // a mark inside keeps saying in use until the end
      if (in_use && mark.Offset >= start && mark.Offset < start + buffer.size())
        buffer[mark.Offset - start] = mark.InUse;
    }
    const DosStatus code = buffer.empty() ? DosOk : target.Write(start, buffer.data(), buffer.size());
    buffer.clear();
    return code;
  };
  for (const Piece& piece : pieces) {
    for (uint64_t done = 0; done < piece.Length;) {
      const uint64_t offset = piece.Offset + done;
      // The size is tested before a part is added, so a write can pass a megabyte: 600 KiB
      // gathered and an adjoining part of 1,024 KiB go out as 1,624 KiB.
      if (start + buffer.size() != offset || buffer.size() >= Chunk) {
        if (const DosStatus code = write(); code != DosOk) return code;
        start = offset;
      }
      const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(piece.Length - done, Chunk));
      buffer.resize(buffer.size() + count);
      if (const DosStatus code = read(piece, done, buffer.data() + buffer.size() - count, count); code != DosOk) {
        return code;
      }
      done += count;
    }
  }
  if (const DosStatus code = write(); code != DosOk) return code;
  if (const DosStatus code = target.Flush(); code != DosOk) return code;
  // The pieces went out with the in-use values patched in, so the run's own values for these bytes
  // reach the disk only here, after the flush.
  if (in_use && !marks.empty()) {
    for (const Mark& mark : marks) {
      if (const DosStatus code = target.Write(mark.Offset, &mark.Final, 1); code != DosOk) return code;
    }
    if (const DosStatus code = target.Flush(); code != DosOk) return code;
  }
  return DosOk;
}

// Checks the whole journal before the first write to the disk. One that is short, damaged or made
// for another image is no error: the result is DosOk with committed false.
DosStatus DiskJournal::Recover(VolumeBytes& disk, int file, uint64_t identity, bool& committed) {
  committed = false;
  struct stat info {};
  if (::fstat(file, &info) != 0) return DosReadFault;
  const uint64_t length = static_cast<uint64_t>(info.st_size);
  uint8_t header[HeaderBytes];
  if (length < HeaderBytes || ReadFileAt(file, 0, header, sizeof header) != DosOk) return DosOk;
  if (std::memcmp(header, Magic, sizeof Magic) != 0 || Get64(header + HeaderBytes - 8) != HeaderSum(header) ||
      Get64(header + 8) != identity || Get64(header + 16) != disk.Size()) {
    return DosOk;  // not this image's
  }
  const uint64_t salt = Get64(header + 24);
  // Every record whole, up to the commit record.
  uint64_t at = HeaderBytes, records = 0;
  std::vector<uint8_t> bytes;
  while (true) {
    uint8_t head[RecordHeaderBytes];
    if (at + RecordHeaderBytes > length || ReadFileAt(file, at, head, sizeof head) != DosOk) return DosOk;
    if (Get32(head) == CommitTag) break;
    const uint64_t count = Get32(head + 4), offset = Get64(head + 8);
    // The record must end within the file before count bytes are allocated, so a damaged length
    // cannot ask for gigabytes that the file does not hold.
    if (Get32(head) != RecordTag || Get64(head + 16) != records || at + RecordHeaderBytes + count > length) {
      return DosOk;
    }
    bytes.resize(static_cast<std::size_t>(count));
    if (ReadFileAt(file, at + RecordHeaderBytes, bytes.data(), bytes.size()) != DosOk ||
        Checksum(salt ^ offset ^ (records << 32), bytes.data(), bytes.size()) != Get64(head + 24)) {
      return DosOk;
    }
    at += RecordHeaderBytes + count;
    ++records;
  }
  uint8_t head[CommitHeaderBytes];
  if (at + CommitHeaderBytes > length || ReadFileAt(file, at, head, sizeof head) != DosOk) return DosOk;
  const uint64_t piece_count = Get64(head + 16), mark_count = Get64(head + 24);
  // Bounding both counts by the file's length first keeps the products in size from overflowing.
  if (Get64(head + 8) != records || piece_count > length / PieceBytes || mark_count > length / MarkBytes) return DosOk;
  const uint64_t size = CommitHeaderBytes + piece_count * PieceBytes + mark_count * MarkBytes + 8;
  if (at + size > length) return DosOk;
  std::vector<uint8_t> commit(static_cast<std::size_t>(size));
  if (ReadFileAt(file, at, commit.data(), commit.size()) != DosOk ||
      Checksum(salt, commit.data(), commit.size() - 8) != Get64(commit.data() + commit.size() - 8)) {
    return DosOk;
  }
  std::vector<Piece> pieces;
  std::vector<Mark> marks;
  const uint8_t* p = commit.data() + CommitHeaderBytes;
  for (uint64_t i = 0; i < piece_count; ++i, p += PieceBytes) {
    const Piece piece{Get64(p), Get64(p + 8), Get64(p + 16)};
    // A piece must lie on the disk and have its bytes before the commit record, which starts at
    // at; subtracting avoids sums that could wrap.
    if (piece.Offset > disk.Size() || piece.Length > disk.Size() - piece.Offset || piece.At > at ||
        piece.Length > at - piece.At) {
      return DosOk;
    }
    pieces.push_back(piece);
  }
  for (uint64_t i = 0; i < mark_count; ++i, p += MarkBytes) {
    const Mark mark{Get64(p), p[8], p[9]};
    if (mark.Offset >= disk.Size()) return DosOk;
    marks.push_back(mark);
  }
  // Set before Put, so a failure while writing the disk returns its status with committed true:
  // the journal was whole and can be put in place again.
  committed = true;
  return Put(disk, pieces, marks, true, [file](const Piece& piece, uint64_t skip, uint8_t* out, std::size_t count) {
    return ReadFileAt(file, piece.At + skip, out, count) == DosOk ? DosOk : DosReadFault;
  });
}
