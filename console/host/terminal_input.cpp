/*
 * Turns buffered terminal bytes into keys: Take decodes from the front of pending_ and leaves an
 * unfinished sequence there for a later call, while DropAll empties it undecoded.
 */
#include "console/host/terminal_input.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "console/host/key_decoder.h"

namespace {
constexpr char CtrlCByte = 0x03;
}  // namespace

std::optional<int> EscDelayMs(const char* escdelay) {
  if (escdelay == nullptr) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(escdelay, &end, 0);
  // Rejects text without digits, trailing characters as in 100ms, and values strtol had to clamp.
  if (end == escdelay || *end != '\0' || errno == ERANGE || value < 0 || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

TerminalInput::Keys TerminalInput::Take(int quiet_ms, bool too_small) {
  Keys keys;
  const bool idle = quiet_ms >= pause_ms_;
  std::size_t at = 0;
  while (at < pending_.size()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(pending_.data()) + at;
    const DecodedKey decoded = DecodeTerminalKey(bytes, pending_.size() - at, idle, terminal_keys_);
    if (decoded.Verdict == DecodeVerdict::NeedMore) break;
    if (decoded.Verdict == DecodeVerdict::Key) {
      if (!too_small) {
        keys.Typed.push_back(decoded.Key);
      } else if (decoded.Key == KeyCtrlC) {
        keys.Interrupt = true;
      }
    }
    // At least one byte goes each round, so the loop ends even when the decoder reports none
    // consumed.
    at += decoded.Consumed > 0 ? decoded.Consumed : 1;
  }
  pending_.erase(0, at);
  return keys;
}

bool TerminalInput::DropAll() {
  // Searches the raw bytes, so a Ctrl-C behind an incomplete sequence counts too.
  const bool interrupt = pending_.find(CtrlCByte) != std::string::npos;
  pending_.clear();
  return interrupt;
}
