// The result file: its lines, and a file written whole or not at all, over
// an earlier one, through a link, into a pipe, or not where it cannot be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "console/host/result_file.h"
#include "headless_fixture.h"

namespace {

TEST(ResultFileTest, OneLineAKeyInAFixedOrder) {
  RunResult result;
  EXPECT_EQ(ResultText(result),
            "Mode=\nOutcome=0\nExpandStatus=0\nProgramDir=\nTypefaceDir=\nExitCode=0\nEnd=\nStartFailure=\n"
            "Result=start-failed\n");
  result.Mode = "install";
  result.Outcome = 2;
  result.ExpandStatus = 101;
  result.ProgramDir = "C:\\\x82T\x0A\\";  // code page 437's é and the glyph of byte 10
  result.TypefaceDir = "C:\\TS\\";
  result.ExitCode = 0;
  result.End = "error-screen";
  result.StartFailure = "a\nb\tc";
  EXPECT_EQ(ResultText(result),
            "Mode=install\nOutcome=2\nExpandStatus=101\nProgramDir=C:\\éT◙\\\nTypefaceDir=C:\\TS\\\nExitCode=0\n"
            "End=error-screen\nStartFailure=a b c\nResult=install-failed\n");
}

// One word for every way a run ends, which a script tests alone: only a
// report after a save or an installation is a success.
TEST(ResultFileTest, ResultIsOneWordForEveryEnd) {
  struct Case {
    const char* Mode;
    int Outcome;
    const char* End;
    const char* Word;
  } cases[] = {
      {"install", 2, "report", "installed"},
      {"install", 2, "error-screen", "install-failed"},
      {"install", 1, "error-screen", "install-failed"},
      {"install", 2, "runtime-error", "install-failed"},
      {"install", 2, "image-not-replaced", "install-failed"},
      {"install", 6, "report", "install-failed"},
      {"configure", 2, "report", "saved"},
      {"configure", 2, "image-not-replaced", "save-failed"},
      {"configure", 2, "runtime-error", "save-failed"},
      {"configure", 1, "report", "abandoned"},
      {"configure", 6, "report", "not-found"},
      {"report", 6, "report", "not-found"},
      {"configure", 0, "signal", "signal"},
      {"install", 2, "signal", "signal"},
      {"configure", 0, "script-used-up", "script-used-up"},
      {"", 0, "start-failed", "start-failed"},
  };
  for (const Case& c : cases) {
    RunResult result;
    result.Mode = c.Mode;
    result.Outcome = c.Outcome;
    result.End = c.End;
    EXPECT_EQ(ResultWord(result), c.Word) << c.Mode << " " << c.Outcome << " " << c.End;
  }
}

TEST(ResultFileTest, WrittenWholeOrNotAtAll) {
  fixture::TempFolder folder;
  const std::string file = folder / "result.txt";
  std::string error;
  ASSERT_TRUE(WriteWholeFile(file, "first\n", error)) << error;
  EXPECT_EQ(fixture::ReadFile(file), "first\n");
  ASSERT_TRUE(WriteWholeFile(file, "second\n", error)) << error;
  EXPECT_EQ(fixture::ReadFile(file), "second\n");
  // The permissions of a new file, as any program's: 0666 less the umask.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(WriteWholeFile(folder / "new.txt", "x", error)) << error;
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "new.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // A link stays a link; the file it leads to is replaced.
  std::filesystem::create_symlink("result.txt", folder / "link.txt");
  ASSERT_TRUE(WriteWholeFile(folder / "link.txt", "third\n", error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.txt"));
  EXPECT_EQ(fixture::ReadFile(file), "third\n");
  // A pipe gets the text as it stands.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ASSERT_TRUE(WriteWholeFile("/dev/fd/" + std::to_string(pipe_ends[1]), "piped\n", error)) << error;
  char got[16] = {};
  EXPECT_EQ(::read(pipe_ends[0], got, sizeof got), 6);
  EXPECT_STREQ(got, "piped\n");
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  // Nothing but the files written is left in the folder.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"link.txt", "new.txt", "result.txt"}));
}

TEST(ResultFileTest, FailuresGiveTheHostsReason) {
  fixture::TempFolder folder;
  struct Case {
    std::string Path;
    std::string Error;
  } cases[] = {
      {folder / "missing/result.txt", "cannot write " + folder / "missing/result.txt" + ": No such file or directory"},
      {folder.Path(), "cannot write " + folder.Path() + ": Is a directory"},
      {"/dev/full", "cannot write /dev/full: No space left on device"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(WriteWholeFile(c.Path, "text\n", error)) << c.Path;
    EXPECT_EQ(error, c.Error);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// As a shell's > would: a link that leads nowhere gets its file made where
// it leads, and a file replaced keeps its permissions, read-only ones too.
TEST(ResultFileTest, LinksAreFollowedAndPermissionsKept) {
  fixture::TempFolder folder;
  folder.Folder("elsewhere");
  std::filesystem::create_symlink("elsewhere/made.txt", folder / "dangling.txt");
  std::string error;
  ASSERT_TRUE(WriteWholeFile(folder / "dangling.txt", "made\n", error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "dangling.txt"));
  EXPECT_EQ(fixture::ReadFile(folder / "elsewhere/made.txt"), "made\n");

  fixture::WriteFile(folder / "kept.txt", "old\n");
  ASSERT_EQ(::chmod((folder / "kept.txt").c_str(), 0440), 0);
  ASSERT_TRUE(WriteWholeFile(folder / "kept.txt", "new\n", error)) << error;
  EXPECT_EQ(fixture::ReadFile(folder / "kept.txt"), "new\n");
  struct stat info {};
  ASSERT_EQ(::stat((folder / "kept.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0440u);
}

// An open descriptor (-, /dev/stdout, /dev/fd/N) takes the text where its
// own output stands, never over it, and is never reopened.
TEST(ResultFileTest, ADescriptorGetsTheTextAfterWhatWasWritten) {
  fixture::TempFolder folder;
  const int fd = ::open((folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "screen\n", 7), 7);
  std::string error;
  ASSERT_TRUE(WriteWholeFile("/dev/fd/" + std::to_string(fd), "End=report\n", error)) << error;
  ASSERT_EQ(::write(fd, "more\n", 5), 5);
  ::close(fd);
  EXPECT_EQ(fixture::ReadFile(folder / "out.txt"), "screen\nEnd=report\nmore\n");
}

// Checked at the start: what the end could not write.
TEST(ResultFileTest, APathThatCannotTakeTheFileIsFoundAtTheStart) {
  fixture::TempFolder folder;
  fixture::WriteFile(folder / "file.txt", "x");
  folder.Folder("locked");
  ASSERT_EQ(::chmod((folder / "locked").c_str(), 0555), 0);
  const bool root = ::geteuid() == 0;  // whom permissions do not stop
  struct Case {
    std::string Path;
    bool Can;
  } cases[] = {
      {"-", true},
      {"/dev/stdout", true},
      {"/dev/null", true},
      {folder / "new.txt", true},
      {folder / "file.txt", true},
      {folder / "missing/result.txt", false},
      {folder / "file.txt/result.txt", false},
      {folder.Path(), false},
      {folder / "locked/result.txt", root},
  };
  for (const Case& c : cases) {
    for (const WrittenAs how : {WrittenAs::Replaced, WrittenAs::InPlace}) {
      std::string error;
      EXPECT_EQ(CanWriteFile(c.Path, how, error), c.Can) << c.Path << ": " << error;
      if (!c.Can) {
        EXPECT_EQ(error.rfind("cannot write " + c.Path + ": ", 0), 0u) << error;
      }
    }
  }
  ::chmod((folder / "locked").c_str(), 0755);
}

}  // namespace
