#include "console/probes.h"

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

void ChooseInstallDrive(Text<1>& drive) {
  static constexpr std::string_view ProbeFile = "c:\\%%tmp%%.%%%";
  DosFile probe;
  DosCreate(probe, ProbeFile);
  if (IoResult() != DosOk) {
    drive = "";
    return;
  }
  uint16_t number = CurrentDrive();
  if (number < 2 || number > 20) number = 2;
  drive = std::string(1, static_cast<char>('A' + number));
  // The probe's close and delete are not looked at: the drive was writable.
  DosClose(probe);
  IgnoreStatus(IoResult());
  DosDelete(ProbeFile);
  IgnoreStatus(IoResult());
}

bool HasSecondDiskette() { return (EquipmentWord() & 0xC0) != 0; }
