// The one program-wide state record of the setup program. It lives for the
// whole run; the screens, the settings record, the installation and the
// console read and write its fields directly. It includes only headers that
// include nothing of the program themselves, so that every layer above the
// emulated PC may use it.
#pragma once

#include <array>
#include <cstdint>

#include "console/leaf/attribute_word.h"
#include "console/leaf/key_codes.h"
#include "console/leaf/text.h"

// Outcome values: the result of the run.
constexpr uint8_t OutcomeNone = 0;       // no result yet, the run goes on
constexpr uint8_t OutcomeAbandoned = 1;  // the settings screen was left with Esc
constexpr uint8_t OutcomeSaved = 2;      // settings saved, or installation completed
constexpr uint8_t OutcomeNoProduct = 6;  // TN.EXE missing, or its settings record unusable

// Mode values: the path the mode choice took, for the result file.
constexpr uint8_t ModeNotChosen = 0;  // the run has not reached the choice
constexpr uint8_t ModeConfigure = 1;  // TN.EXE in the current directory
constexpr uint8_t ModeInstall = 2;    // an archive there instead
constexpr uint8_t ModeReport = 3;     // neither: the report alone

// A field of the settings record as the file holds it: a length byte and
// 79 characters, read and written as a whole.
struct RecordField {
  std::array<uint8_t, 80> Bytes{};
};

struct SetupState {
  uint8_t Outcome = OutcomeNone;            // result of the run
  uint8_t Mode = ModeNotChosen;             // the path the mode choice took
  uint16_t ExpandStatus = 0;                // status of the copy and the expansion
  int8_t CurrentItem = 1;                   // highlighted item: 1 program, 2 typeface directory
  KeyCode LastKey = 0;                      // the key WaitKey read last
  uint16_t VideoSegment = 0xB800;           // screen buffer: 0xB000 mono, 0xB800 colour
  AttributeWord NormalAttr = 15;            // white on black
  AttributeWord HighlightAttr = 480;        // black on light grey
  Text<1> InstallDrive;                     // drive letter of the default directories, or empty
  Text<80> ProductFile;                     // "TN.EXE", looked up in the current directory
  Text<28> ProgramDir;                      // the program directory
  Text<28> TypefaceDir;                     // the typeface directory
  std::array<Text<28>, 4> CurrentSettings;  // CURRENT SETTINGS column, entries 1 and 2 used
  std::array<Text<28>, 4> NewSettings;      // NEW SETTINGS column, entries 1 and 2 used
  Text<6> ConfirmGlyph;                     // the Enter key's picture in prompts
  Text<80> PadText;                         // seven spaces, for padding and blanking
  Text<80> EditBuffer;                      // the program directory during an installation
  RecordField StoredProgramDir;             // settings record buffers, kept from load to store
  RecordField StoredTypefaceDir;
  int32_t SignaturePos = -1;  // offset of the signature, -1 when not found
};

inline SetupState Setup;
