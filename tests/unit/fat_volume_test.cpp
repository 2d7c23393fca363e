// The FAT writer on volumes made by mkfs.fat and filled by mtools, read
// back with mtools and checked with fsck.fat after every change.
#include <gtest/gtest.h>
#include <time.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/leaf/dos_status.h"
#include "console/pc/fat/fat_volume.h"
#include "disk_image_fixture.h"
#include "install_fixture.h"
#include "support/memory_volume_bytes.h"

namespace {

using Path = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;

std::vector<uint8_t> Bytes(const std::string& file) {
  const std::string text = fixture::ReadFile(file);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void Save(const std::string& file, const std::vector<uint8_t>& bytes) {
  fixture::WriteFile(file, std::string(bytes.begin(), bytes.end()));
}

class FatVolumeTest : public disks::DiskImageTest {
 protected:
  // Opens the image's bytes in memory as a volume.
  std::unique_ptr<FatVolume> Open(const std::string& image) {
    bytes_ = std::make_unique<MemoryVolumeBytes>(Bytes(image));
    std::string reason;
    std::unique_ptr<FatVolume> volume = FatVolume::Open(*bytes_, reason);
    EXPECT_NE(volume, nullptr) << reason;
    return volume;
  }
  void SaveTo(const std::string& image) { Save(image, bytes_->Bytes); }

  // Writes bytes into a new or emptied file at path, in pieces of piece bytes.
  static void Put(FatVolume& volume, const Path& path, const std::string& bytes, uint32_t piece = 25000) {
    FatOpenFile file;
    ASSERT_EQ(volume.Create(path, file), DosOk) << path.back();
    for (uint32_t at = 0; at < bytes.size(); at += piece) {
      const uint32_t count = std::min<uint32_t>(piece, static_cast<uint32_t>(bytes.size()) - at);
      uint32_t done = 0;
      ASSERT_EQ(volume.Write(file, at, bytes.data() + at, count, done), DosOk);
      ASSERT_EQ(done, count);
    }
  }

  std::unique_ptr<MemoryVolumeBytes> bytes_;
};

struct Kind {
  const char* Name;
  int Kilobytes;
  const char* Options;
};

const Kind Kinds[] = {
    {"FAT12", 1440, ""},
    {"FAT16", 32 * 1024, "-F 16"},
    {"FAT32", 64 * 1024, "-F 32"},
};

// An installation's work on a volume that mtools filled first: new files in
// the root and in new folders, a folder that grows past its first cluster,
// a file emptied and written again, bytes changed in the middle of a file,
// and a file with a long name deleted. mtools reads back exactly the tree
// the writes should leave, fsck.fat finds nothing to mend, and new names
// are upper case with today's date.
TEST_F(FatVolumeTest, WritesWhatMtoolsReadsBackAndFsckFindsSound) {
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.Name);
    const std::string image = Format(std::string(kind.Name) + ".img", kind.Kilobytes, kind.Options);
    const std::string old_bin = install::Noise(1500, 7);
    Tool(image, "mmd", "::SUB");
    Copy(image, "note", "SUB/NOTE.TXT", "note.txt");
    Copy(image, old_bin, "OLD.BIN", "OLD.BIN");
    Copy(image, "a long name", "A long file name.txt", "A long file name.txt");
    Tree expected = {{"SUB/", ""}, {"OLD.BIN", old_bin}};

    std::unique_ptr<FatVolume> volume = Open(image);
    ASSERT_NE(volume, nullptr);
    const uint64_t free_before = volume->FreeBytes();
    const std::string tn_exe = install::Noise(70000, 1), new_txt = install::Prose(10000);
    Put(*volume, {"NEW.TXT"}, new_txt, 3000);
    ASSERT_EQ(volume->MakeDirectory({"TN"}), DosOk);
    ASSERT_EQ(volume->MakeDirectory({"TN", "DEEP"}), DosOk);
    Put(*volume, {"TN", "TN.EXE"}, tn_exe);
    Put(*volume, {"TN", "DEEP", "EMPTY"}, "");
    Put(*volume, {"SUB", "NOTE.TXT"}, "short");  // emptied first
    for (int i = 0; i < 40; ++i) Put(*volume, {"SUB", "F" + std::to_string(i) + ".OTL"}, std::to_string(i));
    FatOpenFile old;
    ASSERT_EQ(volume->OpenFile({"old.bin"}, old), DosOk);  // found whatever the case
    uint32_t done = 0;
    ASSERT_EQ(volume->Write(old, 100, "changed", 7, done), DosOk);
    ASSERT_EQ(volume->Remove({"ALONGF~1.TXT"}), DosOk);
    SaveTo(image);

    expected["NEW.TXT"] = new_txt;
    expected["TN/"] = expected["TN/DEEP/"] = "";
    expected["TN/TN.EXE"] = tn_exe;
    expected["TN/DEEP/EMPTY"] = "";
    expected["SUB/NOTE.TXT"] = "short";
    for (int i = 0; i < 40; ++i) expected["SUB/F" + std::to_string(i) + ".OTL"] = std::to_string(i);
    expected["OLD.BIN"].replace(100, 7, "changed");
    EXPECT_EQ(Fsck(image), "");
    EXPECT_EQ(disks::HostTree(CopiedOut(image)), expected);
    // The space the files took, in whole clusters, and the folders'.
    EXPECT_LT(volume->FreeBytes(), free_before - tn_exe.size() - new_txt.size());

    char today[16];
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);
    const std::string listing = Output("mdir -i " + image + " ::TN");
    EXPECT_NE(listing.find("TN       EXE     70000 " + std::string(today)), std::string::npos) << listing;
  }
}

// A disk that fills up: the write that meets the end writes what fits and
// says how much; the volume stays sound and the free space is 0; a delete
// gives the space back.
TEST_F(FatVolumeTest, AWriteThatMeetsAFullDiskWritesWhatFits) {
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.Name);
    const std::string image = Format(std::string("full-") + kind.Name + ".img", kind.Kilobytes, kind.Options);
    std::unique_ptr<FatVolume> volume = Open(image);
    ASSERT_NE(volume, nullptr);
    const uint64_t room = volume->FreeBytes();
    Put(*volume, {"FIRST"}, "first");
    const std::string big = install::Noise(static_cast<std::size_t>(room), 2);
    FatOpenFile file;
    ASSERT_EQ(volume->Create({"BIG"}, file), DosOk);
    uint32_t done = 0;
    ASSERT_EQ(volume->Write(file, 0, big.data(), static_cast<uint32_t>(big.size()), done), DosOk);
    const uint32_t cluster = volume->Layout().ClusterBytes;
    EXPECT_EQ(done, room - cluster);  // FIRST holds one cluster
    EXPECT_EQ(volume->FreeBytes(), 0u);
    uint32_t more = 1;
    EXPECT_EQ(volume->Write(file, done, "x", 1, more), DosOk);
    EXPECT_EQ(more, 0u);
    FatOpenFile second;
    ASSERT_EQ(volume->Create({"SECOND"}, second), DosOk);  // an empty file takes no cluster
    EXPECT_EQ(volume->Write(second, 0, "x", 1, more), DosOk);
    EXPECT_EQ(more, 0u);
    SaveTo(image);
    EXPECT_EQ(Fsck(image), "");
    EXPECT_EQ(disks::HostTree(CopiedOut(image)),
              (Tree{{"BIG", big.substr(0, done)}, {"FIRST", "first"}, {"SECOND", ""}}));

    ASSERT_EQ(volume->Remove({"FIRST"}), DosOk);
    EXPECT_EQ(volume->FreeBytes(), cluster);
    EXPECT_EQ(volume->Write(second, 0, "x", 1, more), DosOk);
    EXPECT_EQ(more, 1u);
    SaveTo(image);
    EXPECT_EQ(Fsck(image), "");
  }
}

// A full FAT12 or FAT16 root takes no more entries, for a file nor for a
// folder (5), while a folder below it grows; FAT32's root grows too.
TEST_F(FatVolumeTest, AFullRootRefusesAnotherEntry) {
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.Name);
    // mkfs.fat may round the 16 entries asked for up to fill its sectors.
    const std::string image =
        Format(std::string("root-") + kind.Name + ".img", kind.Kilobytes, std::string(kind.Options) + " -r 16");
    std::unique_ptr<FatVolume> volume = Open(image);
    ASSERT_NE(volume, nullptr);
    const bool fat32 = volume->Layout().FatBits == 32;
    const int slots = fat32 ? 80 : static_cast<int>(volume->Layout().RootEntries);
    ASSERT_EQ(volume->MakeDirectory({"DIR"}), DosOk);
    FatOpenFile file;
    for (int i = 1; i < slots; ++i) ASSERT_EQ(volume->Create({"F" + std::to_string(i)}, file), DosOk);
    EXPECT_EQ(volume->Create({"ONE.MOR"}, file), fat32 ? DosOk : DosAccessDenied);
    EXPECT_EQ(volume->MakeDirectory({"OTHER"}), fat32 ? DosOk : DosAccessDenied);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(volume->Create({"DIR", "G" + std::to_string(i)}, file), DosOk);
    SaveTo(image);
    EXPECT_EQ(Fsck(image), "");
    EXPECT_EQ(disks::HostTree(CopiedOut(image)).size(), static_cast<std::size_t>(slots + 40 + (fat32 ? 2 : 0)));
  }
}

// A file made and deleted again in one run, as the start-up probe does,
// leaves the volume byte for byte as it was, also where it took the slot of
// an older deleted entry.
TEST_F(FatVolumeTest, AFileMadeAndDeletedLeavesTheVolumeAsItWas) {
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.Name);
    const std::string image = Format(std::string("probe-") + kind.Name + ".img", kind.Kilobytes, kind.Options);
    Copy(image, "x", "GONE");
    Copy(image, "y", "KEPT");
    Tool(image, "mdel", "::GONE");
    const std::vector<uint8_t> before = Bytes(image);
    std::unique_ptr<FatVolume> volume = Open(image);
    ASSERT_NE(volume, nullptr);
    for (int twice = 0; twice < 2; ++twice) {
      FatOpenFile probe;
      ASSERT_EQ(volume->Create({"%%TMP%%.%%%"}, probe), DosOk);
      ASSERT_EQ(volume->Remove({"%%TMP%%.%%%"}), DosOk);
    }
    EXPECT_TRUE(bytes_->Bytes == before);
  }
}

// Damage is a data error of the operation that meets it: a chain that
// loops or ends before the size does. Emptying such a file frees what its
// chain holds, no further.
TEST_F(FatVolumeTest, ADamagedChainIsADataError) {
  const std::string image = Format("damaged.img", 1440);
  Copy(image, install::Noise(3000, 3), "LOOP");
  Copy(image, install::Noise(600, 4), "SHORT");
  std::vector<uint8_t> bytes = Bytes(image);
  // LOOP's first cluster, 2, points at itself, and SHORT's size says three
  // clusters where its chain has two; in both FATs.
  FatNode short_file;
  for (const uint64_t fat : {512u, 512u + 9u * 512u}) {
    bytes[fat + 3] = 0x02;
    bytes[fat + 4] = static_cast<uint8_t>(bytes[fat + 4] & 0xF0);
  }
  Save(image, bytes);
  std::unique_ptr<FatVolume> volume = Open(image);
  ASSERT_NE(volume, nullptr);
  ASSERT_EQ(volume->Find({"SHORT"}, short_file), DosOk);
  uint8_t size[4] = {0x00, 0x06, 0x00, 0x00};  // 1536 bytes
  ASSERT_EQ(bytes_->Write(short_file.Entry + 28, size, 4), DosOk);
  FatOpenFile file;
  EXPECT_EQ(volume->OpenFile({"LOOP"}, file), DosDataError);
  EXPECT_EQ(volume->OpenFile({"SHORT"}, file), DosDataError);
  const uint64_t free_before = volume->FreeBytes();
  ASSERT_EQ(volume->Create({"LOOP"}, file), DosOk);
  EXPECT_EQ(volume->FreeBytes(), free_before + 512);
}

}  // namespace
