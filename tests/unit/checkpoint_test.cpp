// The program's checkpoints while it works without waiting for a key: the
// screen reaches the front end, every stop signal ends the run there
// without a half-written file, and the bell rings without a mark on the
// screen.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/dos.h"
#include "console/pc/machine/memory.h"
#include "console/pc/run/process_end.h"
#include "console/text_console.h"
#include "headless_fixture.h"
#include "settings/settings_record.h"

using fixture::Exists;
using fixture::ScreenRow;
using fixture::TempFolder;
using fixture::WriteFile;

namespace {

// A front end that notes what it was shown; it has no keys.
class WatchingFrontend final : public Frontend {
 public:
  explicit WatchingFrontend(std::vector<std::string>& shown_rows, int& bells) : shown_(shown_rows), bells_(bells) {}
  void Present() override { shown_.push_back(ScreenRow(3)); }
  void CollectKeys() override {}
  void WaitForKeys() override { EndProcess(ExitScriptUsedUp); }
  void Bell() override { ++bells_; }
  void Close() override {}

 private:
  std::vector<std::string>& shown_;
  int& bells_;
};

struct Watched {
  int Code = 0;
  std::vector<std::string> Shown;  // row 3 at every showing
  int Bells = 0;
};

// Runs body with the watching front end; watched fills as it runs.
void RunWatched(const PlatformConfig& config, Watched& watched, std::function<void()> body) {
  fixture::Body() = std::move(body);
  watched.Code =
      RunPlatform(config, std::make_unique<WatchingFrontend>(watched.Shown, watched.Bells), [] { fixture::Body()(); });
}

bool Contains(const std::vector<std::string>& rows, const std::string& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// Runs the program working without waiting for a key: step(piece) for
// piece 0, 1, ..., each followed by a read of a file, until done() or for
// far longer than a showing may take.
void RunReading(Watched& watched, const std::function<void(int)>& step, const std::function<bool()>& done) {
  TempFolder hd;
  WriteFile(hd / "DATA.BIN", std::string(1000, 'd'));
  RunWatched(fixture::MachineOn(hd.Path()), watched, [&] {
    DosFile file;
    DosOpenExisting(file, "DATA.BIN");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[10];
    for (int piece = 0; !done() && std::chrono::steady_clock::now() < give_up; ++piece) {
      step(piece);
      DosSeek(file, 0);
      DosRead(file, buffer, sizeof buffer, true);
    }
  });
}

// A line written right after another was shown is held back, then shown
// while the program only reads a file, with no key awaited.
TEST(CheckpointTest, TheScreenIsShownWhileTheProgramOnlyReads) {
  Watched watched;
  RunReading(
      watched,
      [](int piece) {
        if (piece == 0) WriteAt(1, 3, "first line");
        if (piece == 1) WriteAt(1, 3, "second line");
      },
      [&] { return Contains(watched.Shown, "second line"); });
  EXPECT_EQ(watched.Code, 0);
  EXPECT_EQ(watched.Shown.front(), "first line");
  EXPECT_TRUE(Contains(watched.Shown, "second line"));
}

// A progress line cleared and written again for each piece of work, with
// reads in between: what is shown is always a whole line, never the row
// just cleared for the next one.
TEST(CheckpointTest, AHalfDrawnLineIsNeverShown) {
  Watched watched;
  RunReading(
      watched,
      [](int piece) {
        MoveCursor(1, 3);
        ClearToLineEnd();
        WriteAt(1, 3, "piece " + std::to_string(piece));
      },
      [&] { return watched.Shown.size() >= 6; });
  ASSERT_EQ(watched.Shown.size(), 6u);
  for (const std::string& row : watched.Shown) EXPECT_EQ(row.rfind("piece ", 0), 0u) << "shown: \"" << row << "\"";
}

// Every signal whose default ends the process ends the run at the next
// checkpoint, a DOS call or a screen write, with 128 + its number, and the
// file that was being written is removed.
TEST(CheckpointTest, EveryStopSignalEndsTheRunAtTheNextCheckpoint) {
  const std::vector<int> expected_among = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,  SIGUSR2,
                                           SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGRTMIN, SIGRTMAX};
  const std::vector<int> stops = StopSignals();
  for (const int number : expected_among) {
    EXPECT_NE(std::find(stops.begin(), stops.end(), number), stops.end()) << "signal " << number;
  }
  for (const int number : {SIGKILL, SIGSTOP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXFSZ, SIGCHLD, SIGWINCH}) {
    EXPECT_EQ(std::find(stops.begin(), stops.end(), number), stops.end()) << "signal " << number;
  }

  // Named members rather than a structured binding: the lambda below calls
  // the checkpoint, and clang before 16 cannot capture a binding.
  struct Checkpoint {
    const char* What;
    std::function<void()> Reach;
  };
  const Checkpoint checkpoints[] = {
      {"a read",
       [] {
         DosFile file;
         DosOpenExisting(file, "DATA.BIN");
         char byte;
         DosRead(file, &byte, 1, true);
       }},
      {"a write",
       [] {
         DosFile file;
         DosCreate(file, "OTHER.BIN");
         DosWrite(file, "x", 1);
       }},
      {"a screen write", [] { WriteAt(1, 3, "progress"); }},
  };
  for (const int number : stops) {
    for (const Checkpoint& checkpoint : checkpoints) {
      const char* const what = checkpoint.What;
      TempFolder hd;
      WriteFile(hd / "DATA.BIN", "data");
      bool went_on = false;
      Watched watched;
      RunWatched(fixture::MachineOn(hd.Path()), watched, [&] {
        DosFile half;
        DosCreate(half, "HALF.BIN");
        DosWrite(half, "half", 4);
        ::raise(number);
        checkpoint.Reach();
        went_on = true;
      });
      EXPECT_EQ(watched.Code, 128 + number) << "signal " << number << " before " << what;
      EXPECT_FALSE(went_on) << "signal " << number << " before " << what;
      EXPECT_FALSE(Exists(hd / "HALF.BIN")) << "signal " << number << " before " << what;
      EXPECT_FALSE(Exists(hd / "OTHER.BIN")) << "signal " << number << " before " << what;
    }
  }
}

// A run stopped amid the signature search gives back the memory of its
// buffer, as DOS frees a program's memory when it ends.
TEST(CheckpointTest, AStoppedRunLeavesNoMemoryTaken) {
  TempFolder hd;
  WriteFile(hd / "TN.EXE", std::string(200000, 'x') + "314AR");
  PlatformConfig config = fixture::MachineOn(hd.Path());
  Watched watched;
  RunWatched(config, watched, [] {
    ::raise(SIGTERM);  // acted on at the search's first read
    FindSignature("TN.EXE", "314AR", false);
  });
  EXPECT_EQ(watched.Code, 128 + SIGTERM);
  EXPECT_EQ(FreeMemory(), config.HeapBytes);
}

// SIGXFSZ is ignored, so that a write past the file size limit fails as a
// write; a stop signal ignored when the run starts stays ignored.
TEST(CheckpointTest, IgnoredSignalsDoNotEndTheRun) {
  TempFolder hd;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  ::sigaction(SIGUSR2, &ignore, &before);
  Watched watched;
  RunWatched(fixture::MachineOn(hd.Path()), watched, [] {
    ::raise(SIGXFSZ);
    ::raise(SIGUSR2);
    WriteAt(1, 3, "still running");
  });
  struct sigaction after {};
  ::sigaction(SIGUSR2, &before, &after);
  EXPECT_EQ(watched.Code, 0);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  EXPECT_EQ(ScreenRow(3), "still running");
}

// Byte 7 rings the front end's bell; no cell changes and the cursor stays.
TEST(CheckpointTest, TheBellRingsWithoutAMark) {
  TempFolder hd;
  int column = 0;
  Watched watched;
  RunWatched(fixture::MachineOn(hd.Path()), watched, [&] {
    WriteAt(1, 3, "a\ab\a");
    column = Screen.CursorColumn;
  });
  EXPECT_EQ(watched.Bells, 2);
  EXPECT_EQ(ScreenRow(3), "ab");
  EXPECT_EQ(column, 3);
}

}  // namespace
