#include "expand/disk_set.h"

#include <string>

#include "console/console.h"
#include "console/dos.h"
#include "console/leaf/ascii.h"
#include "console/leaf/key_codes.h"
#include "console/probes.h"
#include "console/text_console.h"
#include "driver/setup_state.h"
#include "expand/archive_expansion.h"

void ExpandDiskSet(std::string_view typeface_dir, uint16_t& status) {
  Text<1> letter = DosCurrentDirectory();
  if (FileExists("TN1.PRG")) {
    ExpandArchive(letter + ":" + "TN1.PRG", Setup.EditBuffer, typeface_dir, status);
    if (status == 0 && !FileExists("TN2.PRG")) {
      PromptForDisk("Registration Pack Disk 2", "TN2.PRG", 12, status, letter);
    }
    if (status != 0) return;
    ExpandArchive(letter + ":" + "TN2.PRG", Setup.EditBuffer, typeface_dir, status);
  } else {
    // The driver only comes here when TN1.PRG or TNA.PRG was present.
    ExpandArchive(letter + ":" + "TNA.PRG", Setup.EditBuffer, typeface_dir, status);
  }
}

namespace {
const Text<1> DriveA = "A";
const Text<1> DriveB = "B";
}  // namespace

void PromptForDisk(std::string_view label_text, std::string_view file_text, int row, uint16_t& status, Text<1>& drive) {
  const Text<80> label = label_text;
  const Text<255> file_name = file_text;
  while (true) {
    WriteCentered(row, "Please insert " + label + " into drive.");
    WriteCentered(row + 1, "Press any key when ready.");
    WaitKey();
    drive = DriveA;
    if (FileExists("A:" + file_name)) {
      ClearScreen();
      return;
    }
    // On a one-drive machine B is only another name for A, and DOS would ask
    // for a diskette swap: drive B is tried only where it really exists.
    if (HasSecondDiskette()) {
      drive = DriveB;
      if (FileExists("B:" + file_name)) {
        ClearScreen();
        return;
      }
    }
    WriteCentered(row + 1, "That is the wrong diskette.");
    AskContinue(status);
    MoveCursor(1, row + 1);
    ClearToLineEnd();
    if (status != 0) return;
  }
}

void AskContinue(uint16_t& status) {
  while (KeyWaiting()) WaitKey();  // keys typed ahead never answer the question
  MoveCursor(1, 14);
  ClearToLineEnd();
  WriteCentered(14, "Continue? (press Y or N): ");
  uint8_t answer = 0;
  while (answer != 'N' && answer != 'Y') {
    WaitKey();
    answer = AsciiUpper(KeyChar(Setup.LastKey));
  }
  status = answer == 'N' ? 1 : 0;
  MoveCursor(1, 14);
  ClearToLineEnd();
}
