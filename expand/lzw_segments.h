// The segments of a code stream decoded beside the decoding thread. A clear
// code starts the dictionary afresh, so the codes between two clear codes
// decode without any code before them. Each time the decoder refills its
// input block, a scan of the block finds where its clear codes lie (from
// the code widths and the next free code alone), and worker threads decode
// the segments that lie wholly inside the block, each up to its own clear
// code, into host buffers. When the decoder's position reaches the start of
// such a segment it hands that segment's bytes out in order, into the same
// output blocks, and goes on after its clear code. Whatever no worker took
// (the segment that crosses a refill, the one with the end code, any that
// a worker did not decode to the very clear code the scan named) it decodes
// itself, as without workers: the output, every result and every refill
// are the same with the helper and without it. The segment that crosses
// into the next block is decoded by a worker too, up to the block's end;
// the decoder takes its bytes and its dictionary and decodes the rest of
// it after the refill.
//
// The scan guesses: a segment's clear code is looked for first where a
// full dictionary puts it (as encoders clear), and only where that guess
// finds no clear code inside the block are the codes followed one by one.
// A wrong guess costs speed, never a byte: a segment is taken only where
// the decoder stands right after a clear code, at the bit the segment
// starts at, and only when its worker's decoding ended with a clear code at
// the bit the scan named.
//
// Workers touch nothing of the decoder's user: a segment's compressed bytes
// come from the helper's copy of the input block, its output goes to the
// helper's buffers, its dictionary is the worker's own. They call nothing
// but the decoder, block every signal, and wait, holding nothing, between
// blocks; the helper's deleter stops and joins them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct LzwDecoder;
struct LzwSegments;

// Workers at the most: a 25,000-byte input block holds about 4 or 5
// segments of a full dictionary.
constexpr unsigned MaxSegmentWorkers = 4;

// Worker threads worth starting for this process: the processors it may
// run on, less one for the decoding thread, at most MaxSegmentWorkers.
// 0 on one processor, where the decoder goes on alone.
unsigned SegmentWorkersAvailable();

struct LzwSegmentsDeleter {
  void operator()(LzwSegments* segments) const;
};
using LzwSegmentsHandle = std::unique_ptr<LzwSegments, LzwSegmentsDeleter>;

// A helper with `workers` threads (1 or more); nullptr when not one of
// them could be started.
LzwSegmentsHandle MakeLzwSegments(unsigned workers);
// A helper without threads: the decoding thread decodes each segment
// through the workers' path itself when it reaches it. The same bytes and
// results, in a fixed order: the tests and fuzz targets drive that path
// with it.
LzwSegmentsHandle MakeLzwSegmentsOnThisThread();

// Gives the decoder a helper (nullptr: none), for the streams it starts
// from now on. A helper serves one decoder at a time.
void SetDecoderSegments(LzwDecoder& decoder, LzwSegments* segments);

// Segments the decoder has taken from the helper so far (for the tests
// and benchmarks: whether the workers' path ran at all).
size_t SegmentsTaken(const LzwSegments& segments);

// --- For the decoder ---------------------------------------------------------

// The helper's copy of an input block starts this many bits before the
// block's first byte, room for the bits of a code that began in the block
// before; bits are counted from there.
constexpr size_t SegmentBitsBeforeBlock = 64;

// Where the decoder stands when it has just refilled its input block.
struct SegmentScanFrom {
  uint64_t Window;      // bits of the block before not yet read, from bit 63 down
  unsigned Bits;        // how many (fewer than a code)
  unsigned Next;        // the next free code
  bool AfterClear;      // the next code is the first after a clear code or the stream start
  bool AtSegmentStart;  // the decoder takes a segment that starts right here
  unsigned Capacity;    // entries of the dictionary
  uint16_t Exponent;    // the dictionary exponent, for the workers
};

// Ends the work of the block before, copies the new one and hands its
// segments to the workers.
void ScanSegments(LzwSegments& segments, const uint8_t* block, size_t count, const SegmentScanFrom& from);

// A segment decoded by a worker: its bytes, and the bit after its clear
// code; or, for the segment that runs on past the block, the bit where
// its first code not wholly in the block starts, and its dictionary there
// (laid out as the decoder lays out its own: Words is entry 0's word).
struct TakenSegment {
  const uint8_t* Bytes;
  size_t Count;
  size_t EndBit;
  bool PastBlock;
  const uint8_t* Words;
  unsigned Next;      // the next free code there
  uint16_t Previous;  // the code of the last string, or NoEntry
};

// The segment that starts at `bit` of the block, when a worker decoded it
// (waiting for the worker that is at it); false when it is the decoder's
// to decode. The bytes stay until the next ScanSegments or RetireSegments.
bool TakeSegment(LzwSegments& segments, size_t bit, TakenSegment& taken);

// Ends the work of the current block: no worker is at any of its segments
// on return.
void RetireSegments(LzwSegments& segments);
