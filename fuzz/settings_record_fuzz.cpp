// The signature search and the settings record's load and store on
// arbitrary product executables.
//
// Input: byte 0 holds flags (bit 0: the file is read-only; bit 1: filler
// puts the fuzzed bytes around the 65,535-byte search block; bit 2: the
// search text ignores case; bits 3-4: the heap, which sets the search
// buffer's size), byte 1 a parameter for the filler and the heap, bytes 2
// and 3 the lengths of two texts that follow (the new program and typeface
// directories; the first is also searched for), and the rest is the file.
//
// Checked against a plain model of the search: FindSignature's offset for
// "314AR" and for the fuzzed text; the load's outcome and the directories
// it takes; after a store, the file is byte for byte as before outside the
// 160-byte record (and grows only to hold it), the record holds the two new
// texts, and its other bytes are as loaded; a file that cannot be stored
// into is unchanged; the run never ends with an error.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/host/headless_frontend.h"
#include "console/pc/run/platform.h"
#include "driver/setup_state.h"
#include "fuzz_scratch.h"
#include "settings/settings_record.h"

namespace {

constexpr const char* Target = "settings_record";
constexpr size_t Record = 160;

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// The search as a single forward pass (left out of the coverage feedback:
// it is the model, not the code under test): a byte that breaks a partial match
// is not tried again as the start of a new one.
__attribute__((no_sanitize("coverage"))) int64_t Search(const std::string& file, const std::string& text,
                                                        bool ignore_case) {
  size_t matched = 0;
  for (size_t i = 0; i < file.size() && matched < text.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(file[i]), wanted = static_cast<uint8_t>(text[matched]);
    matched = c == wanted || (ignore_case && Upper(c) == Upper(wanted)) ? matched + 1 : 0;
    if (matched == text.size()) return static_cast<int64_t>(i + 1 - text.size());
  }
  return matched == text.size() ? 0 : -1;
}

std::string FieldText(const std::string& field) {
  size_t length = static_cast<uint8_t>(field[0]);
  if (length != 0 && field[1] == 0) length = 0;
  return field.substr(1, std::min<size_t>(length, 28));
}

struct Observed {
  int32_t Search = -2;
  uint8_t LoadOutcome = 0xFF, StoreOutcome = 0xFF;
  std::string Program, Typeface;
};

struct Inputs {
  std::string SearchText;
  bool IgnoreCase = false;
  std::string NewProgram, NewTypeface;
} inputs;
Observed observed;

void Entry() {
  fuzz::GiveBackFuzzerSignals();
  observed.Search = FindSignature("TN.EXE", inputs.SearchText, inputs.IgnoreCase);
  Setup.ProgramDir = "unchanged program";
  Setup.TypefaceDir = "unchanged typeface";
  LoadSettingsRecord();
  observed.LoadOutcome = Setup.Outcome;
  observed.Program = Setup.ProgramDir.str();
  observed.Typeface = Setup.TypefaceDir.str();
  Setup.Outcome = OutcomeNone;
  Setup.ProgramDir = inputs.NewProgram;
  Setup.TypefaceDir = inputs.NewTypeface;
  StoreSettingsRecord();
  observed.StoreOutcome = Setup.Outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const bool read_only = data[0] & 1;
  const bool filler = data[0] & 2;
  inputs.IgnoreCase = data[0] & 4;
  const unsigned heap_choice = (data[0] >> 3) & 3;
  const uint8_t parameter = data[1];
  size_t at = 4;
  const size_t first_length = std::min<size_t>(data[2] % 41, size - at);
  inputs.NewProgram.assign(reinterpret_cast<const char*>(data + at), first_length);
  at += first_length;
  const size_t second_length = std::min<size_t>(data[3] % 41, size - at);
  inputs.NewTypeface.assign(reinterpret_cast<const char*>(data + at), second_length);
  at += second_length;
  inputs.SearchText = inputs.NewProgram;

  // The search reads blocks as big as the largest free block, at most
  // 65,535 bytes; the filler puts the fuzzed bytes around the end of the
  // first block.
  const uint32_t heaps[] = {150000, 1u + parameter, 1u + 13u * parameter, 65535};
  uint32_t heap = heaps[heap_choice];
  if (filler && heap_choice != 0) heap = 512 + 4u * parameter;
  const uint32_t block = std::min<uint32_t>(heap, 65535);
  std::string before;
  if (filler) before.assign(block - 64 + (parameter & 127), 'x');
  before.append(reinterpret_cast<const char*>(data + at), size - at);

  const std::string root = fuzz::Scratch() + "/drive";
  fuzz::MakeEmpty(root);
  const std::string host = root + "/TN.EXE";
  fuzz::WriteBytes(host, before.data(), before.size());
  if (read_only) ::chmod(host.c_str(), 0444);

  PlatformConfig config;
  config.DriveRoots[2] = {root};
  config.HostWorkingDirectory = root;
  config.HeapBytes = heap;
  ::Setup = SetupState{};
  ::Setup.ProductFile = "TN.EXE";
  observed = Observed{};
  std::string error;
  fuzz::NoteFuzzerSignals();
  const int code = RunPlatform(config, MakeHeadlessFrontend("", error), Entry);
  fuzz::LeaveIfStopped(code);
  if (code != 0) fuzz::Fail(Target, "the run ended with code " + std::to_string(code));
  const std::string after = fuzz::ReadBytes(host);

  if (read_only) {
    if (observed.Search != -1 || observed.LoadOutcome != OutcomeNoProduct ||
        observed.StoreOutcome != OutcomeNoProduct) {
      fuzz::Fail(Target, "a read-only file was searched or used");
    }
    if (after != before) fuzz::Fail(Target, "a read-only file changed");
    return 0;
  }
  // Only a heap of at least one byte gives the search a buffer.
  const int64_t expected_search = Search(before, inputs.SearchText, inputs.IgnoreCase);
  if (observed.Search != expected_search) {
    fuzz::Fail(Target, "FindSignature gave " + std::to_string(observed.Search) + ", expected " +
                           std::to_string(expected_search));
  }

  const int64_t position = Search(before, "314AR", false);
  if (position < 0) {
    if (observed.LoadOutcome != OutcomeNoProduct || observed.StoreOutcome != OutcomeNoProduct) {
      fuzz::Fail(Target, "no signature, yet no Outcome 6");
    }
    if (after != before) fuzz::Fail(Target, "a file without signature changed");
    return 0;
  }
  const size_t record = static_cast<size_t>(position) + 5;
  const bool whole = record + Record <= before.size();
  if (whole) {
    if (observed.LoadOutcome != OutcomeNone) fuzz::Fail(Target, "a whole record did not load");
    if (observed.Program != FieldText(before.substr(record, 80)) ||
        observed.Typeface != FieldText(before.substr(record + 80, 80))) {
      fuzz::Fail(Target, "the loaded directories differ from the record");
    }
  } else {
    if (observed.LoadOutcome != OutcomeNoProduct) fuzz::Fail(Target, "a record past the end loaded");
    if (observed.Program != "unchanged program" || observed.Typeface != "unchanged typeface") {
      fuzz::Fail(Target, "a failed load changed the directories");
    }
  }

  if (observed.StoreOutcome != OutcomeNone) fuzz::Fail(Target, "the store failed");
  if (after.size() != std::max(before.size(), record + Record)) fuzz::Fail(Target, "the file has another size");
  for (size_t i = 0; i < before.size(); ++i) {
    if ((i < record || i >= record + Record) && after[i] != before[i]) {
      fuzz::Fail(Target, "byte " + std::to_string(i) + " outside the record changed");
    }
  }
  const std::string program = inputs.NewProgram.substr(0, 28), typeface = inputs.NewTypeface.substr(0, 28);
  std::string expected = whole ? before.substr(record, Record) : after.substr(record, Record);
  expected[0] = static_cast<char>(program.size());
  expected.replace(1, program.size(), program);
  expected[80] = static_cast<char>(typeface.size());
  expected.replace(81, typeface.size(), typeface);
  if (after.substr(record, Record) != expected) fuzz::Fail(Target, "the record holds other bytes");
  return 0;
}
