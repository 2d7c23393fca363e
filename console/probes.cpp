#include "console/probes.h"

#include <unistd.h>

#include <algorithm>
#include <numeric>

#include "console/dos.h"
#include "console/pc/dos/dos_machine.h"

bool FileExists(std::string_view name) {
  DosFile file;
  DosOpenExisting(file, name.substr(0, 255));
  if (IoResult() != DosOk) return false;
  DosClose(file);
  IgnoreStatus(IoResult());  // the file was there, whatever its close gave
  return true;
}

uint16_t CurrentDrive() { return DosCurrentDrive(); }

namespace {

// The drive of the default directories once drive C takes files: the
// current drive when it is one of C to U, else C.
void DriveOfDefaults(Text<1>& drive) {
  uint16_t number = CurrentDrive();
  if (number < 2 || number > 20) number = 2;
  drive = std::string(1, static_cast<char>('A' + number));
}

}  // namespace

void ChooseInstallDrive(Text<1>& drive) {
  static constexpr std::string_view ProbeFile = "c:\\%%tmp%%.%%%";
  DosFile probe;
  DosCreate(probe, ProbeFile);
  if (IoResult() != DosOk) {
    drive = "";
    return;
  }
  DriveOfDefaults(drive);
  // The probe's close and delete are not looked at: the drive was writable.
  DosClose(probe);
  IgnoreStatus(IoResult());
  DosDelete(ProbeFile);
  IgnoreStatus(IoResult());
}

void ForeseeInstallDrive(Text<1>& drive) {
  const std::vector<std::shared_ptr<Medium>>& media = Dos.Media[DriveIndex('C')];
  const std::size_t in_drive = Dos.Diskette[DriveIndex('C')];
  const Medium* c = media.empty() ? nullptr : media[in_drive].get();
  const bool writable = c != nullptr && !MediumWriteProtected('C') &&
                        (c->HostFolder().empty() || ::access(c->HostFolder().c_str(), W_OK | X_OK) == 0);
  if (writable) {
    DriveOfDefaults(drive);
  } else {
    drive = "";
  }
}

std::size_t DisketteRound() {
  const std::size_t a = std::max<std::size_t>(Dos.Media[DriveIndex('A')].size(), 1);
  const std::size_t b = std::max<std::size_t>(Dos.Media[DriveIndex('B')].size(), 1);
  return std::lcm(a, b);
}

void SwapDisketteDrives() { SwapDiskettes(); }

// Bits 6 and 7 hold the number of diskette drives less one.
bool HasSecondDiskette() { return (EquipmentWord() & 0xC0) != 0; }
