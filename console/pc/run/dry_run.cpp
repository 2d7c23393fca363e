/*
 * Builds the text of the drives and the current directory from the global Dos, so the drives must
 * be laid out before it is called. Drives without media are left out.
 */
#include "console/pc/run/dry_run.h"

#include "console/pc/dos/dos_machine.h"
#include "console/pc/dos/dos_path.h"

std::string DescribeDrives() {
  std::string text = "Drives:\n";
  for (std::size_t drive = 0; drive < Dos.Media.size(); ++drive) {
    const auto& media = Dos.Media[drive];
    if (media.empty()) continue;
    const std::string letter(1, static_cast<char>('A' + drive));
    for (std::size_t at = 0; at < media.size(); ++at) {
      // Only a drive's first medium carries the letter. The five blanks line the others up under
      // it, as "  A: " is five characters wide.
      text += at == 0 ? "  " + letter + ": " : "     ";
      if (media.size() > 1) {
        text += "diskette " + std::to_string(at + 1) + " of " + std::to_string(media.size()) +
                (at == Dos.Diskette[drive] ? " (in the drive): " : ": ");
      }
      text += media[at] != nullptr ? media[at]->Describe() : "no diskette";
      text += "\n";
    }
  }
  DosPath current;
  current.Drive = Dos.CurrentDrive;
  current.Components = Dos.Directories[DriveIndex(Dos.CurrentDrive)];
  return text + "Current directory: " + FormatDosPath(current) + "\n";
}
