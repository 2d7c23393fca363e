// What the terminal sends, assembled into PC keys. Pure: the terminal front
// end hands it the bytes it has read and how long the input has been quiet
// since, and types the keys it gets back.
//
// The bytes of a key sequence follow each other closely: once no further
// byte has come for the sequence pause (ESCDELAY, as in curses programs),
// an incomplete sequence is taken as it stands, so that a lone Esc is the
// Esc key and not the start of one. The pause counts from the last byte,
// so a sequence split into several pieces stays one key as long as no gap
// between them reaches it.
//
// While the terminal is too small for the PC screen the keys are dropped,
// as the screen they would answer cannot be seen; Ctrl-C among them asks to
// interrupt the program instead, so that a user who cannot enlarge the
// terminal is not stuck.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/host/key_decoder.h"
#include "console/leaf/key_codes.h"

// The sequence pause without ESCDELAY: an arrow key that a slow or jittery
// link (ssh, a serial line) splits by up to 100 ms stays one key, and a
// lone Esc still acts soon after it is pressed.
constexpr int DefaultSequencePauseMs = 150;

// ESCDELAY's milliseconds as ncurses reads them: a whole number as strtol
// reads it with base 0 (so 0x64 and 0144 are 100), not negative, within an
// int. Nothing for an unset, empty or unusable value, which leaves the
// default.
std::optional<int> EscDelayMs(const char* escdelay);

class TerminalInput {
 public:
  // terminal_keys: the sequences of the terminal in use beyond those every
  // terminal sends (TerminalKeySequences).
  explicit TerminalInput(KeySequences terminal_keys = {}, int pause_ms = DefaultSequencePauseMs)
      : terminal_keys_(std::move(terminal_keys)), pause_ms_(pause_ms) {}

  // How long the input may pause within one key's sequence.
  int PauseMs() const { return pause_ms_; }

  struct Keys {
    std::vector<KeyCode> Typed;  // for the PC's keyboard, in order
    bool Interrupt = false;      // Ctrl-C while the terminal was too small
  };

  void Feed(std::string_view bytes) { pending_.append(bytes); }
  // The keys complete so far; quiet_ms is how long no byte has come.
  Keys Take(int quiet_ms, bool too_small);
  // An incomplete sequence waits for its next bytes or the pause.
  bool Waiting() const { return !pending_.empty(); }
  // Drops every byte fed and not taken yet; true when a Ctrl-C was among
  // them.
  bool DropAll();

 private:
  KeySequences terminal_keys_;
  int pause_ms_;
  std::string pending_;
};
