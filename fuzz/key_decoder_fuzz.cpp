// The terminal key decoder on arbitrary byte streams.
//
// Input: byte 0 seeds how the stream is cut into the pieces that arrive one
// read at a time; the rest is what the terminal sends.
//
// Checked, with no sequences of the terminal's own and with a table of
// them like those terminfo gives (some inside others, some that the
// common reading knows too):
//   - every verdict consumes 1 to size bytes, except NeedMore, which
//     consumes none and only comes while more input may follow: with
//     input_idle set, every call makes progress, so the stream is always
//     used up;
//   - a verdict reached before the rest of a sequence has come stays the
//     same when more bytes follow (a decision never depends on bytes the
//     decoder has not seen);
//   - the keys do not depend on how the stream arrived in pieces, as long
//     as no pause comes in between.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/host/key_decoder.h"
#include "fuzz_scratch.h"

namespace {

constexpr const char* Target = "key_decoder";

struct Event {
  DecodeVerdict Verdict;
  std::size_t Consumed;
  KeyCode Key;
  bool operator==(const Event&) const = default;
};

const KeySequences TerminalKeys = {
    {"\033[M", KeyF1}, {"\033A", KeyUp},   {"\033[224z", KeyF1}, {"\033[22", KeyF2},
    {"\033[a", KeyUp}, {"\033Oa", 0x8D00}, {"\033[11~", 0x5400}, {"\033?t", 0x3F00},
};

const KeySequences* table = nullptr;  // the table of the pass under way

Event Decode(const uint8_t* bytes, std::size_t size, bool idle) {
  const DecodedKey d = DecodeTerminalKey(bytes, size, idle, *table);
  if (d.Verdict == DecodeVerdict::NeedMore) {
    if (idle) fuzz::Fail(Target, "NeedMore although no more input is coming");
    if (d.Consumed != 0) fuzz::Fail(Target, "NeedMore consumed bytes");
  } else if (d.Consumed < 1 || d.Consumed > size) {
    fuzz::Fail(Target, "consumed " + std::to_string(d.Consumed) + " of " + std::to_string(size) + " bytes");
  }
  if (d.Verdict == DecodeVerdict::Ignored && d.Key != 0) fuzz::Fail(Target, "an ignored sequence with a key");
  return {d.Verdict, d.Consumed, d.Key};
}

// Decodes the stream as a front end would: bytes arrive in pieces (cuts
// holds the piece sizes), each piece is decoded as far as it goes, and once
// the last piece has come the rest is taken with input_idle set.
std::vector<Event> Feed(const uint8_t* data, std::size_t size, const std::vector<std::size_t>& cuts) {
  std::vector<Event> events;
  std::size_t arrived = 0, start = 0, piece = 0;
  while (start < size) {
    if (arrived == start || piece < cuts.size()) {
      // More arrives when the buffer is empty or a piece is due.
      if (piece < cuts.size()) {
        arrived = std::min(size, arrived + cuts[piece++]);
      } else {
        arrived = size;
      }
    }
    const bool idle = arrived == size && piece >= cuts.size();
    bool waiting = false;
    while (start < arrived && !waiting) {
      const Event e = Decode(data + start, arrived - start, idle);
      if (e.Verdict == DecodeVerdict::NeedMore) {
        waiting = true;
        // A decision on more bytes must wait for them; check that the
        // decoder keeps its word once they come.
        continue;
      }
      // The same verdict with everything that follows it in the stream.
      if (!idle) {
        const Event later = Decode(data + start, size - start, false);
        if (!(later == e)) fuzz::Fail(Target, "a verdict changed when more bytes followed");
      }
      events.push_back(e);
      start += e.Consumed;
    }
    if (waiting && arrived == size && piece >= cuts.size()) fuzz::Fail(Target, "waiting with nothing to come");
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t state = data[0] + 1u;
  const uint8_t* stream = data + 1;
  const std::size_t stream_size = size - 1;

  std::vector<std::size_t> cuts;
  for (std::size_t total = 0; total < stream_size;) {
    state = state * 1103515245u + 12345u;
    const std::size_t n = 1 + (state >> 16) % 8;
    cuts.push_back(n);
    total += n;
  }
  const KeySequences none;
  for (const KeySequences* pass : {&none, &TerminalKeys}) {
    table = pass;
    // All at once, and in pieces of 1 to 8 bytes.
    const std::vector<Event> whole = Feed(stream, stream_size, {});
    const std::vector<Event> pieces = Feed(stream, stream_size, cuts);
    if (pieces != whole) fuzz::Fail(Target, "the keys depend on how the bytes arrived");

    // Idle at every step: each call must make progress on its own.
    for (std::size_t start = 0; start < stream_size;) {
      start += Decode(stream + start, stream_size - start, true).Consumed;
    }
  }
  return 0;
}
