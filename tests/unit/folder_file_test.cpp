// Writes on a folder drive, against a plain model of the file: the bytes,
// sizes and end-of-file tests a program sees, and the write that fails,
// are what they would be if the host took each DOS write at once, though
// a created file's writes past its first 256 KiB are gathered; for the
// copy's and the expansion's block sizes, with reads and seeks between, on
// a drive with little free room and under a file size limit. No room
// reserved for gathering outlives the file's close.
#include "console/pc/drives/folder/folder_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "console/dos.h"
#include "headless_fixture.h"
#include "support/file_model.h"
#include "support/test_data.h"

using fixture::ReadFile;
using fixture::TempFolder;

namespace {

struct Step {
  enum Kind { Write, Peek, Seek } What;
  uint32_t Count = 0;  // bytes written or read
  uint32_t At = 0;     // Peek: read there, then back; Seek: stay there
};

std::vector<Step> Writes(uint32_t block, uint32_t count) { return std::vector<Step>(count, Step{Step::Write, block}); }

std::vector<Step> Joined(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> steps;
  for (const auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
  return steps;
}

// What a program sees after a step.
struct Seen {
  uint32_t Done;
  uint16_t Code;
  uint32_t Size;
  bool AtEnd;
  bool operator==(const Seen&) const = default;
};

TEST(FolderFileTest, GatheredWritesShowWhatStraightWritesShow) {
  struct Case {
    const char* Label;
    std::vector<Step> Steps;
    int64_t Free = -1;       // TNSETUP_FREE_C
    uint64_t SizeLimit = 0;  // RLIMIT_FSIZE, set after the create
  };
  const std::vector<Case> cases = {
      {"the copy's blocks", Writes(30000, 300)},
      {"the expansion's blocks", Writes(25000, 200)},
      {"blocks of 65,535 across every piece's end", Writes(65535, 40)},
      {"reads between the writes",
       Joined({Writes(30000, 30),
               {{Step::Peek, 1000, 0}, {Step::Peek, 8, FolderFile::GatherBytes - 4}, {Step::Peek, 30000, 600000}},
               Writes(30000, 20)})},
      {"an overwrite in the middle", Joined({Writes(30000, 30), {{Step::Seek, 0, 300000}}, Writes(30000, 40)})},
      {"little free room", Writes(30000, 40), 600005},
      // The gap before a write past the end takes room too; more gap than
      // room takes nothing.
      {"a write past the end, little free room",
       Joined(
           {Writes(30000, 2), {{Step::Seek, 0, 100000}}, Writes(30000, 2), {{Step::Seek, 0, 400000}}, Writes(10, 1)}),
       150000},
      {"a file size limit", Writes(30000, 40), -1, 700000},
  };
  struct sigaction ignore {
  }, old_action{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action);
  struct rlimit unlimited {};
  ::getrlimit(RLIMIT_FSIZE, &unlimited);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TempFolder hd;
    PlatformConfig config = fixture::MachineOn(hd.Path());
    config.FreeBytes[2] = c.Free;
    test_model::File model{{}, 0, c.Free, c.SizeLimit};
    std::vector<Seen> seen, expected;
    fixture::Run(config, "", [&] {
      DosFile file;
      DosCreate(file, "OUT.BIN");
      ASSERT_EQ(IoResult(), DosOk);
      if (c.SizeLimit > 0) {
        struct rlimit limit = unlimited;
        limit.rlim_cur = c.SizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      for (std::size_t i = 0; i < c.Steps.size(); ++i) {
        const Step& step = c.Steps[i];
        Seen now{}, wanted{};
        if (step.What == Step::Write) {
          const std::string data = test_data::Noise(step.Count, static_cast<uint32_t>(i));
          now.Done = DosWrite(file, data.data(), step.Count);
          wanted.Done = model.Write(data);
          wanted.Code = wanted.Done < step.Count ? DosShortWrite : DosOk;
        } else {
          DosSeek(file, step.At);
          model.Position = step.At;
          if (step.What == Step::Peek) {
            std::string bytes(step.Count, '\0');
            now.Done = DosRead(file, bytes.data(), step.Count, true);
            const std::string there = model.Read(step.Count);
            EXPECT_TRUE(bytes.substr(0, now.Done) == there) << "step " << i << " read other bytes";
            wanted.Done = static_cast<uint32_t>(there.size());
            DosSeek(file, static_cast<uint32_t>(model.Bytes.size()));
            model.Position = model.Bytes.size();
          }
        }
        now.Code = IoResult();
        now.Size = DosFileSize(file);
        now.AtEnd = DosAtEnd(file);
        IgnoreStatus(IoResult());
        wanted.Size = static_cast<uint32_t>(model.Bytes.size());
        wanted.AtEnd = model.AtEnd();
        seen.push_back(now);
        expected.push_back(wanted);
      }
      DosClose(file);
      EXPECT_EQ(IoResult(), DosOk);
      ::setrlimit(RLIMIT_FSIZE, &unlimited);
    });
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(ReadFile(hd / "OUT.BIN") == model.Bytes) << "the file's bytes differ from the model's";
    struct stat info {};
    ASSERT_EQ(::stat((hd / "OUT.BIN").c_str(), &info), 0);
    EXPECT_LE(static_cast<uint64_t>(info.st_blocks) * 512, (model.Bytes.size() + 4095) / 4096 * 4096 + 4096)
        << "room reserved past the end was kept";
  }
  ::sigaction(SIGXFSZ, &old_action, nullptr);
}

}  // namespace
