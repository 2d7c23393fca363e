// The manifest: every change the DOS services make, as the drive holds it
// at the end of the run.
#include "console/pc/dos/file_changes.h"

#include <gtest/gtest.h>

#include "console/dos.h"
#include "headless_fixture.h"

using fixture::TempFolder;
using fixture::WriteFile;

namespace {

void Write(std::string_view path, std::string_view bytes, bool close) {
  DosFile file;
  DosCreate(file, path);
  DosWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (close) DosClose(file);
  IgnoreStatus(IoResult());
  // A file left open is closed when it goes, as DOS closes it at the end,
  // but its writing never finished.
}

TEST(FileChangesTest, EachChangeAsTheDriveHoldsItAtTheEnd) {
  TempFolder hd;
  WriteFile(hd / "OLD.TXT", "0123456789");
  WriteFile(hd / "KEPT.TXT", "0123456789");
  WriteFile(hd / "EDIT.TXT", "0123456789");
  fixture::Run(fixture::MachineOn(hd.Path()), "", [] {
    Write("NEW.TXT", "abc", true);
    Write("KEPT.TXT", "xy", true);    // emptied and written anew
    Write("TEMP.TXT", "gone", true);  // made and removed again: no change
    DosDelete("TEMP.TXT");
    Write("OPEN.TXT", "1234", false);
    DosFile edit;
    DosOpenExisting(edit, "EDIT.TXT");
    DosWrite(edit, "AB", 2);
    DosClose(edit);
    DosMakeDirectory("DIR");
    DosDelete("OLD.TXT");
    IgnoreStatus(IoResult());
  });
  EXPECT_EQ(ManifestText(),
            "made complete 3 C:\\NEW.TXT " + hd / "NEW.TXT" + "\n" + "replaced complete 2 C:\\KEPT.TXT " +
                hd / "KEPT.TXT" + "\n" + "made incomplete 4 C:\\OPEN.TXT " + hd / "OPEN.TXT" + "\n" +
                "changed complete 10 C:\\EDIT.TXT " + hd / "EDIT.TXT" + "\n" + "made-directory complete 0 C:\\DIR " +
                hd / "DIR" + "\n" + "removed complete 10 C:\\OLD.TXT " + hd / "OLD.TXT" + "\n");
}

// A write cut short (a full disk) leaves its file incomplete, even closed.
TEST(FileChangesTest, AShortWriteLeavesTheFileIncomplete) {
  TempFolder hd;
  PlatformConfig config = fixture::MachineOn(hd.Path());
  config.FreeBytes[2] = 5;
  fixture::Run(config, "", [] { Write("BIG.TXT", "0123456789", true); });
  EXPECT_EQ(ManifestText(), "made incomplete 5 C:\\BIG.TXT " + hd / "BIG.TXT" + "\n");
}

}  // namespace
