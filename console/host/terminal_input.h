// What the terminal sends, assembled into PC keys. Pure: the terminal front
// end hands it the bytes it has read and how long the input has been quiet
// since, and types the keys it gets back.
//
// The bytes of a key sequence follow each other at once: a pause of
// SequencePauseMs with no further byte ends an incomplete sequence as it
// stands, so that a lone Esc is the Esc key and not the start of one.
//
// While the terminal is too small for the PC screen the keys are dropped,
// as the screen they would answer cannot be seen; Ctrl-C among them asks to
// interrupt the program instead, so that a user who cannot enlarge the
// terminal is not stuck.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/host/key_decoder.h"
#include "console/leaf/key_codes.h"

class TerminalInput {
 public:
  static constexpr int SequencePauseMs = 25;

  // terminal_keys: the sequences of the terminal in use beyond those every
  // terminal sends (TerminalKeySequences).
  explicit TerminalInput(KeySequences terminal_keys = {}) : terminal_keys_(std::move(terminal_keys)) {}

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
  std::string pending_;
};
