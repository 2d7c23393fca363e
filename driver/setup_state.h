// The one program-wide state record of the setup program. It lives for the
// whole run; the parts of the program read and write its fields directly.
// It includes only headers that include nothing of the program themselves,
// so that every layer above the emulated PC may use it.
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

// Each field says which parts of the program write and read it; the
// result file (driver/main.cpp) reads a few more at the end.
struct SetupState {
  // The result of the run. Written by the setup driver, the installation
  // sequence, the settings record and the settings screen and item menu;
  // read by the setup driver and the result file.
  uint8_t Outcome = OutcomeNone;
  // The path the mode choice took. Written by the setup driver; read by
  // the result file.
  uint8_t Mode = ModeNotChosen;
  // The status of the copy and the expansion. Written by the installation
  // sequence, the archive expansion and the disk set, disk prompts and file
  // copy; read by the installation sequence, the disk set, disk prompts and
  // file copy, and the result file.
  uint16_t ExpandStatus = 0;
  // The highlighted item: 1 the program, 2 the typeface directory. Written
  // by the setup driver, the installation sequence and the settings screen
  // and item menu; read by the settings screen and item menu and the help
  // overlay.
  int8_t CurrentItem = 1;
  // The key WaitKey read last. Written by the screen and keyboard layer and
  // the help overlay; read by the setup driver, the installation sequence,
  // the settings screen and item menu, the directory entry screens, the
  // help overlay, the disk set, disk prompts and file copy, and the line
  // editor and text helpers.
  KeyCode LastKey = 0;
  // The screen buffer: 0xB000 mono, 0xB800 colour. Written by the setup
  // driver; read by the help overlay and the screen and keyboard layer.
  uint16_t VideoSegment = 0xB800;
  // White on black. Written by the setup driver; read by the setup driver
  // and the settings screen and item menu.
  AttributeWord NormalAttr = 15;
  // Black on light grey. Written by the setup driver; read by the settings
  // screen and item menu.
  AttributeWord HighlightAttr = 480;
  // The drive letter of the default directories, or empty. Written and
  // read by the setup driver.
  Text<1> InstallDrive;
  // "TN.EXE", looked up in the current directory. Written by the setup
  // driver; read by the setup driver and the settings record.
  Text<80> ProductFile;
  // The program directory. Written by the setup driver, the settings record
  // and the directory entry screens; read by the installation sequence, the
  // settings record, the directory entry screens and the result file.
  Text<28> ProgramDir;
  // The typeface directory. Written by the setup driver, the settings
  // record and the directory entry screens; read by the installation
  // sequence, the settings record, the directory entry screens, the disk
  // set, disk prompts and file copy, and the result file.
  Text<28> TypefaceDir;
  // The CURRENT SETTINGS column, entries 1 and 2 used. Written by the setup
  // driver, the installation sequence and the settings record; read by the
  // settings screen and item menu.
  std::array<Text<28>, 4> CurrentSettings;
  // The NEW SETTINGS column, entries 1 and 2 used. Written by the setup
  // driver and the directory entry screens; read by the settings screen and
  // item menu.
  std::array<Text<28>, 4> NewSettings;
  // The Enter key's picture in prompts. Written by the setup driver; read
  // by the settings screen and item menu and the directory entry screens.
  Text<6> ConfirmGlyph;
  // Seven spaces, for padding and blanking. Written by the setup driver;
  // read by the directory entry screens and the disk set, disk prompts and
  // file copy.
  Text<80> PadText;
  // The program directory during an installation. Written by the
  // installation sequence; read by the installation sequence and the disk
  // set, disk prompts and file copy.
  Text<80> EditBuffer;
  // The settings record's buffers, kept from load to store. Written and
  // read by the settings record.
  RecordField StoredProgramDir;
  RecordField StoredTypefaceDir;
  // The offset of the signature, -1 when not found. Written and read by the
  // settings record.
  int32_t SignaturePos = -1;
};

inline SetupState Setup;
