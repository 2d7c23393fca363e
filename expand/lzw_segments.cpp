#include "expand/lzw_segments.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

#include "expand/lzw_decoder.h"

// Changing this safely: the decoder takes a worker's bytes in place of its
// own, so a fault here installs wrong bytes as surely as one in the
// decoder. The guards are those of the decoder (its opening comment) and
// tests/unit/lzw_segments_test.cpp, which decodes streams of many clear
// codes, clear codes at block and refill edges and broken later segments
// with and without the helper, on this thread and on workers; the
// lzw_differential fuzz target decodes every input with it as well. Any
// change to the threads: the unit tests once under ThreadSanitizer
// (clang's -fsanitize=thread).

namespace {

// Segments of one block handed to the workers at the most; later ones
// are decoded by the decoder.
constexpr size_t MaxJobs = 16;
// A worker decodes a segment of up to this many bytes, in one call; a
// longer one (long runs of one byte, which decode fast anyway) is left to
// the decoder.
constexpr uint16_t JobOutputBytes = 65535;
// Segments shorter than this are left to the decoder: handing them out
// costs more than it saves.
constexpr size_t MinJobBits = 4096;
// Zeros after the copy of the block, for the scan's 8-byte loads.
constexpr size_t PadBytes = 8;

// A job's state. Free: to be claimed; Claimed: a worker is decoding it;
// Done: its results are there; Passed: the decoder took it for its own.
enum : uint32_t { JobFree, JobClaimed, JobDone, JobPassed };

struct SegmentJob {
  std::atomic<uint32_t> State{JobPassed};
  // Set while the job is not Free, read by whoever claims it.
  size_t StartBit = 0;
  size_t EndBit = 0;  // the bit after the clear code that ends it, as the scan found
  std::unique_ptr<uint8_t[]> Output;
  bool PastBlock = false;  // the segment runs on past the block: EndBit is the block's end
  // Results, written by the claimer before Done.
  bool Decoded = false;  // the decoding ended at EndBit: with its clear code, or at the block's end
  uint16_t Count = 0;
  size_t StopBit = 0;  // past the block: where its first code not in the block starts
  const uint8_t* Words = nullptr;
  unsigned Next = 0;
  uint16_t Previous = 0;
};

// What decoding a segment needs of its own. Made on the decoding thread,
// so that no worker allocates memory.
struct SegmentWorker {
  std::unique_ptr<uint8_t[]> Dictionary{new uint8_t[DictionaryBytesNeeded(MaxDictionaryExponent)]};
  LzwSegments* Segments = nullptr;  // a worker thread's helper
};

}  // namespace

struct LzwSegments {
  // The block's copy: SegmentBitsBeforeBlock bits for the bits left of the
  // block before, the block, PadBytes zeros.
  std::vector<uint8_t> Input;
  size_t InputBytes = 0;  // the bits before and the block
  uint16_t Exponent = 0;
  std::array<SegmentJob, MaxJobs> Jobs;
  size_t JobCount = 0;
  size_t Front = 0;  // the first job the decoder has not reached
  // The workers claim the jobs in order, from NextClaim up to Claimable;
  // the decoder, while it waits, the last ones.
  std::atomic<size_t> NextClaim{0};
  std::atomic<size_t> Claimable{0};
  std::atomic<uint32_t> Generation{0};  // counts the blocks handed out
  std::atomic<bool> Stop{false};
  // Threads asleep on Generation or on a job's state: a change wakes them
  // only when there are any, since a wake-up costs more than a segment.
  std::atomic<int> Sleepers{0};
  std::vector<pthread_t> Threads;
  SegmentWorker Own;   // the decoding thread's, without threads
  SegmentWorker Tail;  // the segment that runs on past the block keeps its dictionary here
  std::array<std::unique_ptr<SegmentWorker>, MaxSegmentWorkers> Workers;
  size_t Taken = 0;
};

namespace {

// Spins before sleeping this many times: the next block comes after about
// as long as the decoder takes for one segment.
constexpr int SpinsBeforeSleep = 1 << 14;

// Tells the processor that this thread spins.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

// Waits until `word` is no longer `old`: spins a while, then sleeps.
// Changes go through Change, which wakes the sleepers.
void AwaitChange(std::atomic<uint32_t>& word, uint32_t old, std::atomic<int>& sleepers) {
  for (int spin = 0; spin < SpinsBeforeSleep; ++spin) {
    if (word.load(std::memory_order_acquire) != old) return;
    CpuRelax();
  }
  // Either the changer sees this sleeper or the wait sees the change.
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  word.wait(old, std::memory_order_seq_cst);
  sleepers.fetch_sub(1, std::memory_order_relaxed);
}
void Change(std::atomic<uint32_t>& word, uint32_t value, const std::atomic<int>& sleepers) {
  word.store(value, std::memory_order_seq_cst);
  if (sleepers.load(std::memory_order_seq_cst) > 0) word.notify_all();
}

unsigned ReadCodeAt(const uint8_t* bytes, size_t bit, unsigned width) {
  uint64_t value;
  std::memcpy(&value, bytes + bit / 8, 8);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return static_cast<unsigned>((value << (bit % 8)) >> (64 - width));
}

// Decodes a claimed job with the dictionary of `worker` (the segment past
// the block with one of its own, which the decoder takes over).
void RunJob(LzwSegments& s, SegmentJob& job, SegmentWorker& worker) {
  const size_t first_byte = job.StartBit / 8;
  const size_t bytes = s.InputBytes - first_byte;
  job.Decoded = false;
  if (job.PastBlock && bytes > 65535) return;  // its end would not be the block's
  LzwDecoder d{};
  SetDecoderParameters(d, s.Input.data() + first_byte, nullptr, nullptr, job.Output.get(), JobOutputBytes,
                       (job.PastBlock ? s.Tail : worker).Dictionary.get(), s.Exponent);
  d.InputCount = static_cast<uint16_t>(bytes < 65535 ? bytes : 65535);
  size_t end_bit = 0;
  const SegmentStop stop = DecodeSegment(d, static_cast<unsigned>(job.StartBit % 8), end_bit);
  job.Decoded = job.PastBlock ? stop == SegmentStop::AtInputEnd
                              : stop == SegmentStop::AtClear && 8 * first_byte + end_bit == job.EndBit;
  job.Count = d.OutputCount;
  job.StopBit = 8 * first_byte + end_bit;
  job.Words = d.EntryBase;
  job.Next = d.NextCode;
  job.Previous = d.PreviousEntry;
}

// Claims and decodes the jobs of the current block in order, until none
// is left.
void ClaimJobs(LzwSegments& s, SegmentWorker& worker) {
  for (;;) {
    const size_t i = s.NextClaim.fetch_add(1, std::memory_order_acq_rel);
    if (i >= s.Claimable.load(std::memory_order_acquire) || i >= MaxJobs) return;
    SegmentJob& job = s.Jobs[i];
    uint32_t expected = JobFree;
    if (!job.State.compare_exchange_strong(expected, JobClaimed, std::memory_order_acq_rel)) continue;
    RunJob(s, job, worker);
    Change(job.State, JobDone, s.Sleepers);
  }
}

void* WorkerThread(void* argument) {
  SegmentWorker& worker = *static_cast<SegmentWorker*>(argument);
  LzwSegments& s = *worker.Segments;
  uint32_t seen = 0;
  for (;;) {
    AwaitChange(s.Generation, seen, s.Sleepers);
    seen = s.Generation.load(std::memory_order_acquire);
    if (s.Stop.load(std::memory_order_acquire)) return nullptr;
    ClaimJobs(s, worker);
  }
}

// Waits until no worker is at the job.
void WaitForJob(LzwSegments& s, SegmentJob& job) {
  while (job.State.load(std::memory_order_acquire) == JobClaimed) AwaitChange(job.State, JobClaimed, s.Sleepers);
}

// On the decoding thread: decodes the job when no worker has claimed it.
bool RunIfFree(LzwSegments& s, SegmentJob& job) {
  uint32_t expected = JobFree;
  if (!job.State.compare_exchange_strong(expected, JobClaimed, std::memory_order_acq_rel)) return false;
  RunJob(s, job, s.Own);
  job.State.store(JobDone, std::memory_order_release);
  return true;
}

// On the decoding thread, while it waits: decodes the last job no worker
// has claimed; false when there is none.
bool RunLastFree(LzwSegments& s) {
  for (size_t i = s.JobCount; i-- > s.Front;) {
    if (RunIfFree(s, s.Jobs[i])) return true;
  }
  return false;
}

// --- The scan ----------------------------------------------------------------

// Where a scan stands: as the decoder would before reading a code.
struct ScanPosition {
  size_t Bit;
  unsigned Next;
  bool AfterClear;
};

// The bits of the codes read while the next free code runs from `from` up
// to `to`.
size_t BitsOfCodes(unsigned from, unsigned to) {
  size_t bits = 0;
  while (from < to) {
    const unsigned width = CodeWidth(from);
    const unsigned wider = (1u << width) - 1;  // the first next free code read with a wider code
    const unsigned end = wider < to ? wider : to;
    bits += size_t{end - from} * width;
    from = end;
  }
  return bits;
}

enum class Guess { Found, NotThere, Beyond };

// Looks for the clear code where a full dictionary would put it: read
// while the next free code is three below the capacity (where libtiff and
// our encoder clear: their next free code is one ahead of the decoder's),
// two or one below, or at it.
Guess GuessClear(const uint8_t* bytes, size_t end_bit, unsigned capacity, ScanPosition& at) {
  const size_t first = at.Bit + (at.AfterClear ? CodeWidth(at.Next) : 0);  // that code makes no entry
  for (unsigned next = capacity - 3; next <= capacity; ++next) {
    if (next < at.Next) continue;
    const size_t bit = first + BitsOfCodes(at.Next, next);
    const unsigned width = CodeWidth(next);
    if (bit + width > end_bit) return Guess::Beyond;
    if (ReadCodeAt(bytes, bit, width) == ClearCode) {
      at = ScanPosition{bit + width, FirstFreeCode, true};
      return Guess::Found;
    }
  }
  return Guess::NotThere;
}

// Follows the codes one by one, as the decoder reads them, to the bit
// after the next clear code; false where the block ends first, at the end
// code, or at a code that breaks the rules of the widths.
bool FollowToClear(const uint8_t* bytes, size_t end_bit, unsigned capacity, ScanPosition& at) {
  ScanPosition p = at;
  for (;;) {
    const unsigned width = CodeWidth(p.Next);
    if (p.Bit + width > end_bit) return false;
    const unsigned code = ReadCodeAt(bytes, p.Bit, width);
    p.Bit += width;
    if (code == ClearCode) {
      at = ScanPosition{p.Bit, FirstFreeCode, true};
      return true;
    }
    if (code == EndCode) return false;
    if (p.AfterClear) {
      if (code > 255) return false;
      p.AfterClear = false;
    } else {
      if (p.Next == capacity || code > p.Next) return false;
      ++p.Next;
    }
  }
}

bool NextClear(const uint8_t* bytes, size_t end_bit, unsigned capacity, ScanPosition& at) {
  switch (GuessClear(bytes, end_bit, capacity, at)) {
    case Guess::Found: return true;
    case Guess::Beyond: return false;
    case Guess::NotThere: break;
  }
  return FollowToClear(bytes, end_bit, capacity, at);
}

// The jobs of the block in s.Input, from where the decoder stands.
size_t FindJobs(LzwSegments& s, const SegmentScanFrom& from) {
  const uint8_t* const bytes = s.Input.data();
  const size_t end_bit = 8 * s.InputBytes;
  ScanPosition at{SegmentBitsBeforeBlock - from.Bits, from.Next, from.AfterClear};
  // The segment the decoder is in is its own, unless it starts right here.
  if (!(from.AfterClear && from.AtSegmentStart) && !NextClear(bytes, end_bit, from.Capacity, at)) return 0;
  size_t count = 0;
  while (count < MaxJobs) {
    const size_t start = at.Bit;
    const bool cleared = NextClear(bytes, end_bit, from.Capacity, at);
    // The last segment, which runs on past the block, or ends in it with
    // the end code: the decoding of it tells which.
    const size_t end = cleared ? at.Bit : end_bit;
    if (end - start >= MinJobBits) {
      SegmentJob& job = s.Jobs[count++];
      job.StartBit = start;
      job.EndBit = end;
      job.PastBlock = !cleared;
      if (!job.Output) job.Output.reset(new uint8_t[JobOutputBytes]);
    }
    if (!cleared) break;
  }
  return count;
}

}  // namespace

unsigned SegmentWorkersAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  const int processors = CPU_COUNT(&set);
  if (processors <= 1) return 0;
  return static_cast<unsigned>(processors - 1) < MaxSegmentWorkers ? static_cast<unsigned>(processors - 1)
                                                                   : MaxSegmentWorkers;
}

void LzwSegmentsDeleter::operator()(LzwSegments* segments) const {
  RetireSegments(*segments);
  segments->Stop.store(true, std::memory_order_release);
  segments->Generation.fetch_add(1, std::memory_order_seq_cst);
  segments->Generation.notify_all();
  for (const pthread_t thread : segments->Threads) pthread_join(thread, nullptr);
  delete segments;
}

LzwSegmentsHandle MakeLzwSegments(unsigned workers) {
  LzwSegmentsHandle segments(new LzwSegments);
  // The workers start with every signal blocked: a signal goes to the
  // decoding thread, as without them.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  for (unsigned i = 0; i < workers && i < MaxSegmentWorkers; ++i) {
    segments->Workers[i] = std::make_unique<SegmentWorker>();
    segments->Workers[i]->Segments = segments.get();
    pthread_t thread;
    if (pthread_create(&thread, nullptr, WorkerThread, segments->Workers[i].get()) != 0) break;
    segments->Threads.push_back(thread);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (segments->Threads.empty()) return nullptr;
  return segments;
}

LzwSegmentsHandle MakeLzwSegmentsOnThisThread() { return LzwSegmentsHandle(new LzwSegments); }

void SetDecoderSegments(LzwDecoder& decoder, LzwSegments* segments) {
  if (decoder.Segments != nullptr) RetireSegments(*decoder.Segments);
  decoder.Segments = segments;
  decoder.SegmentLeft = 0;
}

size_t SegmentsTaken(const LzwSegments& segments) { return segments.Taken; }

void RetireSegments(LzwSegments& s) {
  s.Claimable.store(0, std::memory_order_release);
  for (size_t i = 0; i < s.JobCount; ++i) {
    uint32_t expected = JobFree;
    if (!s.Jobs[i].State.compare_exchange_strong(expected, JobPassed, std::memory_order_acq_rel)) {
      WaitForJob(s, s.Jobs[i]);
    }
  }
  s.JobCount = 0;
  s.Front = 0;
}

void ScanSegments(LzwSegments& s, const uint8_t* block, size_t count, const SegmentScanFrom& from) {
  RetireSegments(s);
  constexpr size_t Before = SegmentBitsBeforeBlock / 8;
  if (s.Input.size() < Before + count + PadBytes) s.Input.resize(Before + count + PadBytes);
  uint64_t left = from.Bits > 0 ? from.Window >> (64 - from.Bits) : 0;
  for (size_t i = Before; i-- > 0; left >>= 8) s.Input[i] = static_cast<uint8_t>(left);
  std::memcpy(s.Input.data() + Before, block, count);
  std::memset(s.Input.data() + Before + count, 0, PadBytes);
  s.InputBytes = Before + count;
  s.Exponent = from.Exponent;
  const size_t jobs = FindJobs(s, from);
  for (size_t i = 0; i < jobs; ++i) s.Jobs[i].State.store(JobFree, std::memory_order_release);
  s.JobCount = jobs;
  if (jobs == 0 || s.Threads.empty()) return;
  s.NextClaim.store(0, std::memory_order_release);
  s.Claimable.store(jobs, std::memory_order_release);
  Change(s.Generation, s.Generation.load(std::memory_order_relaxed) + 1, s.Sleepers);
}

bool TakeSegment(LzwSegments& s, size_t bit, TakenSegment& taken) {
  // Jobs the decoder went past are its own (only a wrong guess leaves any).
  while (s.Front < s.JobCount && s.Jobs[s.Front].StartBit < bit) {
    uint32_t expected = JobFree;
    s.Jobs[s.Front++].State.compare_exchange_strong(expected, JobPassed, std::memory_order_acq_rel);
  }
  if (s.Front == s.JobCount || s.Jobs[s.Front].StartBit != bit) return false;
  SegmentJob& job = s.Jobs[s.Front++];
  // Decoded here, through the workers' path, when no worker has it yet;
  // while a worker is at it, the last job no worker has is.
  while (!RunIfFree(s, job)) {
    if (job.State.load(std::memory_order_acquire) == JobDone) break;
    if (!RunLastFree(s)) {
      WaitForJob(s, job);
      break;
    }
  }
  if (!job.Decoded) return false;
  taken =
      TakenSegment{job.Output.get(), job.Count,   job.PastBlock ? job.StopBit : job.EndBit, job.PastBlock, job.Words,
                   job.Next,         job.Previous};
  ++s.Taken;
  return true;
}
