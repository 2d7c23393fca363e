// Where the FAT volumes of a disk image lie, on images that mkfs.fat,
// sfdisk, fdisk and qemu-img made: the whole image, the FAT partitions in
// DOS's order (logical drives and hidden types among them, on disks of
// 512- and 4,096-byte sectors), the data of a fixed VHD; and tables
// without a FAT partition refused with why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/pc/drives/disk/disk_format.h"
#include "console/pc/drives/disk/disk_layout.h"
#include "console/pc/fat/fat_volume.h"
#include "disk_image_fixture.h"
#include "support/memory_volume_bytes.h"

namespace {

class DiskLayoutTest : public disks::DiskImageTest {
 protected:
  // The first volume of the image file's disk (its format found by
  // OpenDiskFormat); the reason when refused.
  bool Find(const std::string& image, DiskVolume& volume, std::string& reason) {
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    std::unique_ptr<VolumeBytes> disk;
    DiskFormatInfo info;
    DiskPartitions layout;
    const bool found = OpenDiskFormat(fd, image, false, disk, info, reason) && FindFatVolumes(*disk, layout, reason) &&
                       PickDiskVolume(layout, 0, volume, reason);
    disk.reset();
    ::close(fd);
    return found;
  }

  // The volume found opens, and holds the file mtools put there.
  void ExpectVolumeWith(const std::string& image, const DiskVolume& volume, const std::string& file) {
    // Cut the volume out of the image, so that the FAT code counts its offsets from the volume's
    // own first byte and not from the start of the disk.
    const std::string bytes = fixture::ReadFile(image).substr(volume.Offset, volume.Size);
    MemoryVolumeBytes memory(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::string reason;
    std::unique_ptr<FatVolume> fat = FatVolume::Open(memory, reason);
    // A fatal failure here returns from this helper only; the calling test goes on to its next
    // case.
    ASSERT_NE(fat, nullptr) << reason;
    FatNode node;
    ASSERT_EQ(fat->Find({file}, node), 0);
    EXPECT_TRUE(node.Exists);
  }

  void QemuImg(const std::string& arguments) { Run(images::ToolPath("qemu-img") + " " + arguments); }

  // The FAT volumes FindFatVolumes finds in the image file.
  bool Volumes(const std::string& image, DiskPartitions& layout, std::string& reason) {
    const std::string bytes = fixture::ReadFile(image);
    MemoryVolumeBytes disk(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return FindFatVolumes(disk, layout, reason);
  }

  // A FAT volume of kilobytes made by mkfs.fat with options, written into
  // image at offset, holding NAME.TXT.
  void FormatAt(const std::string& image, uint64_t offset, int kilobytes, const std::string& options,
                const std::string& name) {
    const std::string part = Format("part.tmp", kilobytes, options);
    Copy(part, name, name + ".TXT");
    Run("dd if=" + part + " of=" + image + " bs=512 seek=" + std::to_string(offset / 512) +
        " conv=notrunc status=none");
    std::filesystem::remove(part);
  }

  // The partitions of an image as sfdisk -d lists them: number to start
  // and size in sectors.
  std::map<int, std::pair<uint64_t, uint64_t>> Listed(const std::string& image) {
    std::map<int, std::pair<uint64_t, uint64_t>> listed;
    const std::string dump = Output(images::ToolPath("sfdisk") + " -d " + image);
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t colon = line.find(" : start=");
      if (line.compare(0, image.size(), image) != 0 || colon == std::string::npos) continue;
      const int number = std::stoi(line.substr(image.size(), colon - image.size()));
      listed[number] = {std::stoull(line.substr(colon + 9)), std::stoull(line.substr(line.find("size=") + 5))};
    }
    return listed;
  }
};

TEST_F(DiskLayoutTest, FindsTheVolumeOfRawPartitionedAndFixedVhdImages) {
  struct Case {
    const char* What;
    std::string Image;
    uint64_t Offset;
    std::string Where;
  };
  // Partitioned fills both offsets, so the images have to be made before the table of cases copies
  // the numbers.
  uint64_t first = 0, second = 0;
  const std::string raw = Format("raw.img", 16 * 1024, "-F 16");
  Copy(raw, "raw", "HERE.TXT");
  // The partition starts at sector 2048, so first becomes 2048 * 512 = 1048576. The doubled
  // backslash reaches printf in the shell, which turns it into the line end sfdisk needs.
  const std::string mbr = Partitioned("mbr.img", 40, "start=2048, type=06\\n", "-F 16", first);
  Copy(mbr + "@@" + std::to_string(first), "mbr", "HERE.TXT");
  // Partition 1 is no FAT partition: partition 2 is the drive.
  const std::string second_image =
      Partitioned("second.img", 80, "start=2048, size=8192, type=83\\nstart=10240, type=0c\\n", "-F 32", second, 2);
  Copy(second_image + "@@" + std::to_string(second), "second", "HERE.TXT");
  const std::string fixed_raw = folder_ / "fixed.vhd", fixed_mbr = folder_ / "fixed-mbr.vhd";
  // A fixed VHD is the raw data followed by a 512-byte footer, so a volume keeps the offset it had
  // in the raw image. force_size stops qemu-img from rounding the disk to a cylinder geometry.
  QemuImg("convert -f raw -O vpc -o subformat=fixed,force_size=on " + raw + " " + fixed_raw);
  QemuImg("convert -f raw -O vpc -o subformat=fixed,force_size=on " + mbr + " " + fixed_mbr);
  const std::vector<Case> cases = {
      {"a FAT volume without partitions", raw, 0, ""},
      {"an MBR with a FAT partition first", mbr, first, "partition 1"},
      {"an MBR with a FAT partition second", second_image, second, "partition 2"},
      {"a fixed VHD of a FAT volume", fixed_raw, 0, ""},
      {"a fixed VHD of a partitioned disk", fixed_mbr, first, "partition 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    DiskVolume volume;
    std::string reason;
    ASSERT_TRUE(Find(c.Image, volume, reason)) << reason;
    EXPECT_EQ(volume.Offset, c.Offset);
    EXPECT_EQ(volume.Where, c.Where);
    ExpectVolumeWith(c.Image, volume, "HERE.TXT");
  }
}

TEST_F(DiskLayoutTest, RefusesTablesWithoutAFatPartitionAndSaysWhy) {
  uint64_t offset = 0;
  const std::string gpt = Partitioned("gpt.img", 40, "label: gpt\\nstart=2048, type=L\\n", "-F 16", offset);
  const std::string extended = Partitioned("extended.img", 40, "start=2048, type=05\\n", "-F 16", offset);
  const std::string linux = Partitioned("linux.img", 40, "start=2048, type=83\\n", "-F 16", offset);
  struct Case {
    std::string Image, Reason;
  };
  const std::vector<Case> cases = {
      {gpt, "has a GUID partition table (GPT), which DOS does not read"},
      {extended, "has an MBR partition table without a FAT partition"},
      {linux, "has an MBR partition table without a FAT partition (types 01, 04, 06, 0B, 0C or 0E, or hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Image);
    DiskVolume volume;
    std::string reason;
    EXPECT_FALSE(Find(c.Image, volume, reason));
    EXPECT_EQ(reason.substr(0, c.Reason.size()), c.Reason);
    EXPECT_EQ(reason.find('\n'), std::string::npos);
  }
}

// Logical drives of an extended partition, hidden types and a non-FAT
// partition between them: the letters' order is the first primary FAT
// partition, the logical FAT drives, the other primary FAT partitions; each
// is named by its number as sfdisk lists it.
TEST_F(DiskLayoutTest, FindsEveryFatPartitionInDosOrder) {
  const std::string image = folder_ / "many.img";
  Run("truncate -s 96M " + image);
  Run("printf 'label: dos\\nstart=2048,size=10M,type=83\\nstart=22528,size=10M,type=16\\n"
      "start=43008,size=60M,type=5\\nstart=165888,size=10M,type=b\\nstart=45056,size=8M,type=6\\n"
      "start=63488,size=8M,type=83\\nstart=81920,size=34M,type=1b\\n' | " +
      images::ToolPath("sfdisk") + " -q " + image);
  const auto listed = Listed(image);
  ASSERT_EQ(listed.size(), 7u);
  const std::vector<std::pair<int, std::string>> fat = {{2, "-F 16"}, {5, "-F 12"}, {7, "-F 32 -s 1"}, {4, "-F 16"}};
  for (const auto& [number, options] : fat) {
    FormatAt(image, listed.at(number).first * 512, static_cast<int>(listed.at(number).second / 2), options,
             "P" + std::to_string(number));
  }
  DiskPartitions layout;
  std::string reason;
  ASSERT_TRUE(Volumes(image, layout, reason)) << reason;
  EXPECT_EQ(layout.SectorSize, 512u);
  ASSERT_EQ(layout.Volumes.size(), fat.size());
  for (std::size_t i = 0; i < fat.size(); ++i) {
    const int number = fat[i].first;
    SCOPED_TRACE(number);
    const DiskVolume& volume = layout.Volumes[i];
    EXPECT_EQ(volume.Partition, number);
    EXPECT_EQ(volume.Offset, listed.at(number).first * 512);
    EXPECT_EQ(volume.Size, listed.at(number).second * 512);
    EXPECT_EQ(volume.Where, "partition " + std::to_string(number));
    ExpectVolumeWith(image, volume, "P" + std::to_string(number) + ".TXT");
    DiskVolume picked;
    ASSERT_TRUE(PickDiskVolume(layout, number, picked, reason)) << reason;
    EXPECT_EQ(picked.Offset, volume.Offset);
  }
  DiskVolume none;
  EXPECT_FALSE(PickDiskVolume(layout, 6, none, reason));
  EXPECT_EQ(reason, "has no FAT partition 6; its FAT partitions are 2, 5, 7, 4");
}

// A disk of 4,096-byte sectors (fdisk -b 4096): the table counts in them.
TEST_F(DiskLayoutTest, CountsPartitionsInTheDisksOwnSectorSize) {
  const std::string image = folder_ / "4k.img";
  Run("truncate -s 64M " + image);
  Run("printf 'n\\np\\n1\\n256\\n\\nt\\n6\\nw\\n' | " + images::ToolPath("fdisk") + " -b 4096 " + image);
  const uint64_t start = 256 * 4096, size = (16384 - 256) * uint64_t{4096};
  FormatAt(image, start, static_cast<int>(size / 1024), "-S 4096 -s 1 -F 16", "BIG");
  DiskPartitions layout;
  std::string reason;
  ASSERT_TRUE(Volumes(image, layout, reason)) << reason;
  EXPECT_EQ(layout.SectorSize, 4096u);
  ASSERT_EQ(layout.Volumes.size(), 1u);
  EXPECT_EQ(layout.Volumes[0].Offset, start);
  EXPECT_EQ(layout.Volumes[0].Size, size);
  ExpectVolumeWith(image, layout.Volumes[0], "BIG.TXT");
}

TEST(PartitionSuffixTest, SplitsImageAndNumber) {
  struct Case {
    const char* Entry;
    bool Split;
    const char* Path;
    int Partition;
  };
  const Case cases[] = {
      {"/d/c.img#5", true, "/d/c.img", 5},
      {"/d/c.img#123", true, "/d/c.img", 123},
      {"c.img#1", true, "c.img", 1},
      {"/d/c.img", false, "", 0},
      {"/d/c.img#", false, "", 0},
      {"/d/c.img#05", false, "", 0},
      {"/d/c.img#0", false, "", 0},
      {"/d/c.img#1234", false, "", 0},
      {"/d/c.img#5a", false, "", 0},
      {"#5", false, "", 0},
      {"/d/a#b/c.img#2", true, "/d/a#b/c.img", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Entry);
    std::string path;
    int partition = 0;
    EXPECT_EQ(SplitPartitionSuffix(c.Entry, path, partition), c.Split);
    if (!c.Split) continue;
    EXPECT_EQ(path, c.Path);
    EXPECT_EQ(partition, c.Partition);
  }
}

}  // namespace
