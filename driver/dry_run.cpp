/*
 * Describes as text what a setup run would do, choosing the mode by the same file tests as
 * RunSetup. For an installation DescribeArchive walks an archive's headers and MemberLine turns
 * each complete one into a line. The directories pass between these steps in the shared Setup
 * record, so they must be set before an archive is described. Opening, reading, seeking and
 * closing leave a status that is fetched with IoResult straight afterwards, even where it is
 * dropped.
 */
#include "driver/dry_run.h"

#include <cstdio>

#include "console/dos.h"
#include "console/probes.h"
#include "driver/setup_state.h"
#include "expand/archive_expansion.h"
#include "expand/archive_format.h"
#include "settings/settings_record.h"

namespace {

// One member's line: its name, its size (as tnpack keeps it) and where the
// expansion writes it, or why it refuses it.
std::string MemberLine(const ArchiveMemberHeader& header) {
  const std::string name = MemberName(header);
  uint32_t original = 0;
  const std::string size = StoredOriginalSize(header, original) ? std::to_string(original) + " bytes" : "size not kept";
  const MemberNameFault fault = FindMemberNameFault(header);
  const std::string where =
      fault == MemberNameFault::None
          ? "to " + (IsTypefaceMember(name) ? Setup.TypefaceDir : Setup.ProgramDir) + MemberDosPath(name)
          : std::string("refused: ") + MemberNameFaultText(fault);
  char line[64];
  // Only the name and size pass through the fixed buffer, which cuts text past 63 characters; at
  // their padded widths they take 2 + 12 + 1 + 15 + 2 = 32. The destination is appended as a
  // string, so a long directory is not cut.
  std::snprintf(line, sizeof line, "  %-12s %15s  ", name.c_str(), size.c_str());
  return line + where + "\n";
}

// The archive at path (a DOS path) and its members, read header by header.
std::string DescribeArchive(const std::string& path) {
  DosFile file;
  DosOpenExisting(file, path);
  if (const DosStatus code = IoResult(); code != DosOk) {
    return "Archive " + path + ": cannot be opened (" + std::to_string(static_cast<unsigned>(code)) + ")\n";
  }
  const uint32_t size = DosFileSize(file);
  IgnoreStatus(IoResult());
  std::string members;
  int count = 0;
  uint32_t at = 0;
  while (at < size) {
    uint8_t bytes[ArchiveHeaderSize];
    const uint32_t got = DosRead(file, bytes, ArchiveHeaderSize, true);
    if (IoResult() != DosOk || got < ArchiveHeaderSize) {
      members += "  a header cut short at byte " + std::to_string(at) + ": the expansion ends there with 100\n";
      break;
    }
    const ArchiveMemberHeader header = ParseMemberHeader(bytes);
    members += MemberLine(header);
    ++count;
    // Summed in 64 bits because the compressed size comes from the file: near 0xFFFFFFFF a 32-bit
    // sum would wrap to a small offset, pass the test below and send the loop back over headers
    // already read.
    const uint64_t next = uint64_t{at} + ArchiveHeaderSize + header.CompressedSize;
    if (next > size) {
      members += "  its code stream runs past the end of the archive\n";
      break;
    }
    // The cast loses nothing, since next is at most size here.
    at = static_cast<uint32_t>(next);
    DosSeek(file, at);
    IgnoreStatus(IoResult());
  }
  DosClose(file);
  IgnoreStatus(IoResult());
  return "Archive " + path + ", " + std::to_string(count) + (count == 1 ? " member:\n" : " members:\n") + members;
}

// Where the prompt for Disk 2 finds TN2.PRG: after how many swaps of the
// diskettes (Ctrl+F4), in drive A or B. The diskettes go round to where
// they were, and the current directory is put back.
std::string FindSecondArchive() {
  const std::string current = DosCurrentDirectory();
  const std::size_t round = DisketteRound();
  std::string found;
  std::size_t swaps = 0;
  // With a round of 3 the tries come after 1 and 2 swaps; a round of 0 or 1 allows none. Adding on
  // the left avoids round - 1, which would wrap for 0.
  while (swaps + 1 < round && found.empty()) {
    SwapDisketteDrives();
    ++swaps;
    for (const char drive : {'A', 'B'}) {
      const std::string path = std::string(1, drive) + ":TN2.PRG";
      if ((drive == 'B' && !HasSecondDiskette()) || !FileExists(path)) continue;
      found = "  the prompt for Registration Pack Disk 2 finds it in drive " + std::string(1, drive) + " after " +
              std::to_string(swaps) + " Ctrl+F4.\n" + DescribeArchive(path);
      break;
    }
  }
  // Finishes the round: found after 1 swap of 3, two more follow. With no swap made the loop does
  // nothing.
  for (; swaps > 0 && swaps < round; ++swaps) SwapDisketteDrives();
  DosChangeDirectory(current);
  IgnoreStatus(IoResult());
  if (!found.empty()) return found;
  return "  the prompt for Registration Pack Disk 2 finds it on no diskette of drive A" +
         std::string(HasSecondDiskette() ? " or B" : "") + ": it would wait for one.\n";
}

std::string DescribeInstall() {
  Text<1> drive;
  ForeseeInstallDrive(drive);
  Setup.ProgramDir = drive + ":\\TN\\";
  Setup.TypefaceDir = drive + ":\\TS\\";
  std::string text = "Program directory: " + Setup.ProgramDir + ", typeface directory: " + Setup.TypefaceDir +
                     "\n  (the defaults, which the settings screen may change; each made when missing)\n";
  // Drives 0 and 1 are A and B, the same limit by which RunInstallation decides on the copy.
  if (CurrentDrive() <= 1) {
    text += FileExists("ZERODUD.EXE")
                ? "ZERODUD.EXE copied to " + Setup.ProgramDir + "ZERODUD.EXE (the run starts on a diskette drive)\n"
                : std::string("ZERODUD.EXE is missing here: its copy fails with 2 and the error screen shows\n");
  }
  // Text<1> holds one character, so just the drive letter of the path stays. A name such as
  // C:TN1.PRG, without a backslash, means the file in that drive's current directory.
  const Text<1> letter = DosCurrentDirectory();
  const std::string here = letter + ":";
  // TN1.PRG wins when both are present. TNA.PRG needs no test here, since DescribeSetup comes this
  // way only when one of the two exists.
  if (FileExists("TN1.PRG")) {
    text += DescribeArchive(here + "TN1.PRG");
    text += FileExists("TN2.PRG") ? DescribeArchive(here + "TN2.PRG")
                                  : "TN2.PRG is not in the current directory:\n" + FindSecondArchive();
  } else {
    text += DescribeArchive(here + "TNA.PRG");
  }
  return text + "Then PROFILE.TN is deleted from " + Setup.ProgramDir + " when it is there,\n" +
         "  and the two directories are stored in " + Setup.ProgramDir + "TN.EXE.\n";
}

std::string DescribeConfigure() {
  LoadSettingsRecord();
  if (Setup.Outcome == OutcomeNoProduct) {
    return "Its settings record cannot be used: the run would report that TN.EXE is not\n"
           "  in the current directory.\n";
  }
  return "Stored directories: program " + Setup.ProgramDir + ", typeface " + Setup.TypefaceDir +
         "\n  (F2 on the settings screen stores new ones; Esc leaves them)\n";
}

}  // namespace

std::string DescribeSetup() {
  // StartUp sets this name in a real run, but the dry run does not call it.
  Setup.ProductFile = "TN.EXE";
  if (FileExists(Setup.ProductFile))
    return "Mode: configure (TN.EXE is in the current directory)\n" + DescribeConfigure();
  if (FileExists("TN1.PRG") || FileExists("TNA.PRG")) {
    return std::string("Mode: install (") + (FileExists("TN1.PRG") ? "TN1.PRG" : "TNA.PRG") +
           " is in the current directory, TN.EXE is not)\n" + DescribeInstall();
  }
  return "Mode: report (neither TN.EXE nor TN1.PRG nor TNA.PRG is in the current directory):\n"
         "  the run would report that TN.EXE is not in the current directory.\n";
}
