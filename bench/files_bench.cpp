// The file work of an installation against the plain system calls and
// tools that do the same job, side by side in one run:
//
//   expand/SET/ours        ExpandArchive of one archive through the DOS
//                          layer onto a host folder; afterwards every
//                          member file is compared with the member's bytes
//   expand/SET/copy        read+write copy of the files it expanded, in
//                          blocks of 25,000 bytes: the floor for any work
//                          that must write those bytes
//   find/SIZE/ours         FindSignature over a file with the signature
//                          1,000 bytes before its end
//   find/SIZE/memmem       read() in blocks of 65,535 bytes and memmem()
//                          over each block (with the last bytes of the
//                          previous block in front)
//   copy/SIZE/ours         CopyFile (30,000-byte blocks)
//   copy/SIZE/cp           cp(1) of the same file, started as a process
//
// Every file lives in a fresh folder under $TMPDIR, so the figures are of
// the page cache, not of a disk. All figures are wall-clock time, since
// much of the work is the kernel's (and all of cp's is another process's).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "console/host/headless_frontend.h"
#include "console/pc/run/platform.h"
#include "console/pc/run/platform_config.h"
#include "expand/archive_expansion.h"
#include "expand/archive_format.h"
#include "expand/file_copy.h"
#include "expand/lzw_encoder.h"
#include "settings/settings_record.h"
#include "support/test_data.h"

// The program must declare environ itself under POSIX; CopyCp hands it to posix_spawnp so that cp
// runs with this process's environment.
extern char** environ;

namespace {

using test_data::Bytes;
using test_data::Kind;

// std::exit runs the atexit handler that Folder registers, so the temporary tree is removed after
// a failure too, but locals of the callers are not destroyed. Status 2 differs from the 1 that
// main returns for unknown arguments.
[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench_files: %s\n", why.c_str());
  std::exit(2);
}

// Creates the folder on the first call and hands back the same path afterwards, so all benchmarks
// of a run share their generated files.
std::string Folder() {
  static std::string root;
  if (root.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tnsetup-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real name only after
    // this call succeeds.
    if (::mkdtemp(pattern.data()) == nullptr) Die("no temporary folder");
    root = pattern;
    // Registered after root was constructed, so at exit the handler runs before root is destroyed.
    std::atexit([] { std::filesystem::remove_all(root); });
  }
  return root;
}

std::string MakeFolder(const std::string& name) {
  std::string path = Folder() + "/" + name;
  std::filesystem::create_directories(path);
  return path;
}

// Replaces an existing file. A failed open leaves the stream in its failed state, so the one check
// at the end covers both the open and the write.
void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  if (!out) Die("cannot write " + path);
}

// Runs body on a machine whose drive A is disk (also the working
// directory when given) and drive C is hd.
void OnMachine(const std::string& disk, const std::string& hd, std::function<void()> body) {
  // Static, so the lambda given to RunPlatform can reach it without a capture. It holds one body
  // at a time, so a body must not call OnMachine itself.
  static std::function<void()> current;
  current = std::move(body);
  PlatformConfig config;
  // DriveRoots is indexed by drive letter, 0 for A and 2 for C. With an empty disk, drive A gets
  // no root and hd becomes the working directory.
  if (!disk.empty()) config.DriveRoots[0] = {disk};
  config.DriveRoots[2] = {hd};
  config.HostWorkingDirectory = disk.empty() ? hd : disk;
  std::string error;
  auto frontend = MakeHeadlessFrontend("", error);
  if (!frontend) Die(error);
  const int code = RunPlatform(config, std::move(frontend), [] { current(); });
  if (code != 0) Die("the platform ended with " + std::to_string(code));
}

// Read+write copy in blocks of block bytes.
void PlainCopy(const std::string& from, const std::string& to, size_t block) {
  // Kept between calls, so repeated copies with the same block size do not pay for an allocation
  // in the timed loop.
  static std::vector<uint8_t> buffer;
  buffer.resize(block);
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) Die("cannot open for the copy");
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), block);
    if (got < 0) Die("read");
    if (got == 0) break;
    // A write of fewer bytes than were read counts as a failure; the rest is not retried.
    if (::write(out, buffer.data(), size_t(got)) != got) Die("write");
  }
  ::close(in);
  ::close(out);
}

// --- Expansion ---------------------------------------------------------

struct Member {
  const char* Name;
  Kind DataKind;
  // Size before compression, in bytes.
  size_t Size;
};

// An installation-like archive: the program, its texts, and outlines.
const Member Members[] = {
    {"TN.EXE", Kind::Binary, 1500000},    {"README.TXT", Kind::Text, 300000},  {"HELP.TXT", Kind::Text, 900000},
    {"SERIF.OTL", Kind::Binary, 1200000}, {"SANS.OTL", Kind::Binary, 1200000}, {"LOGO.PIC", Kind::Photo, 800000},
    {"DATA.BIN", Kind::Random, 300000},
};

// What both expansion benchmarks share: the host folders and the expected contents. Data runs
// parallel to Members, so entry i of one belongs to entry i of the other. TotalBytes counts
// expanded bytes, 6,200,000 for the table above, and is the basis of the reported throughput.
struct ExpansionSet {
  std::string Disk, Hd, Copies;
  std::vector<Bytes> Data;  // each member's bytes
  size_t TotalBytes = 0;
};

// Builds the set once; a non-empty Disk marks it as built. The errors checked here end the process
// through Die, so no later call sees a set left half built by them.
const ExpansionSet& Expansion() {
  static ExpansionSet set;
  if (!set.Disk.empty()) return set;
  set.Disk = MakeFolder("expand/disk");
  set.Hd = MakeFolder("expand/hd");
  // The two target folders of ExpandArchive, C:\TN and C:\TS, seen from the host.
  MakeFolder("expand/hd/TN");
  MakeFolder("expand/hd/TS");
  set.Copies = MakeFolder("expand/copies");
  Bytes archive;
  for (const Member& m : Members) {
    const Bytes data = test_data::Generate(m.DataKind, m.Size);
    const std::vector<uint8_t> code = LzwEncode(data.data(), data.size());
    ArchiveMemberHeader header;
    // The header carries the compressed size first and the expanded size second, so the member has
    // to be encoded before its header can be made.
    if (!MakeMemberHeader(m.Name, uint32_t(code.size()), uint32_t(data.size()), header)) Die("header");
    uint8_t packed[ArchiveHeaderSize];
    PackMemberHeader(header, packed);
    // Members lie end to end, each as its packed header followed directly by its compressed bytes;
    // nothing is added after the last one.
    archive.insert(archive.end(), packed, packed + ArchiveHeaderSize);
    archive.insert(archive.end(), code.begin(), code.end());
    set.TotalBytes += data.size();
    set.Data.push_back(data);
  }
  WriteBytes(set.Disk + "/TN1.PRG", archive.data(), archive.size());
  return set;
}

// Host path of an expanded member. The choice between TS and TN has to agree with the two target
// paths passed to ExpandArchive, or CheckExpanded looks in the wrong folder.
std::string ExpandedPath(const ExpansionSet& set, const Member& m) {
  return set.Hd + (IsTypefaceMember(m.Name) ? "/TS/" : "/TN/") + m.Name;
}

// Every member file holds exactly the member's bytes.
void CheckExpanded(const ExpansionSet& set) {
  for (size_t i = 0; i < std::size(Members); ++i) {
    std::ifstream in(ExpandedPath(set, Members[i]), std::ios::binary);
    // A file that is missing reads as no bytes at all, which differs from every member's data, so
    // it is reported like wrong contents.
    const Bytes written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (written != set.Data[i]) Die(std::string("expanded bytes of ") + Members[i].Name + " differ");
  }
}

// The timing loop runs inside the machine, so starting and ending the platform is not measured.
// Each iteration expands over the files of the one before, and the comparison afterwards, also
// untimed, sees the result of the last.
void ExpandOurs(benchmark::State& state) {
  const ExpansionSet& set = Expansion();
  OnMachine(set.Disk, set.Hd, [&] {
    for (auto _ : state) {
      // Starts as a failure value, so a call that never sets the status is not taken for a
      // success.
      uint16_t status = 0xFFFF;
      ExpandArchive("A:TN1.PRG", "C:\\TN\\", "C:\\TS\\", status);
      if (status != 0) Die("ExpandArchive status " + std::to_string(status));
    }
  });
  CheckExpanded(set);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.TotalBytes));
}

// Expands the archive once, untimed, to have source files of its own; it therefore works when a
// filter leaves out ExpandOurs. Only the plain copies are timed.
void ExpandCopy(benchmark::State& state) {
  const ExpansionSet& set = Expansion();
  uint16_t status = 0xFFFF;
  OnMachine(set.Disk, set.Hd, [&] { ExpandArchive("A:TN1.PRG", "C:\\TN\\", "C:\\TS\\", status); });
  if (status != 0) Die("ExpandArchive status " + std::to_string(status));
  CheckExpanded(set);
  for (auto _ : state) {
    for (const Member& m : Members) PlainCopy(ExpandedPath(set, m), set.Copies + "/" + m.Name, 25000);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.TotalBytes));
}

// --- Signature search --------------------------------------------------

constexpr char Signature[] = "314AR";
// Distance from the first byte of the signature to the end of the file. In a file of 1 MB
// (1,048,576 bytes) the signature starts at offset 1,047,576.
constexpr size_t SignatureFromEnd = 1000;

// Returns the folder, not the file, because FindOurs mounts it as drive C. An existing file is
// reused, so both searches of one size read the same bytes and repeated calls by the library cost
// little.
std::string SearchFile(size_t size) {
  std::string folder = MakeFolder("find/" + std::to_string(size >> 20));
  const std::string path = folder + "/SIG.BIN";
  if (std::filesystem::exists(path)) return folder;
  constexpr size_t Chunk = 16 << 20;
  static const Bytes Pattern = test_data::Generate(Kind::Binary, Chunk);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (size_t done = 0; done < size; done += Chunk) {
    // A fresh copy for each piece, since the edits below must not reach Pattern. The size is cut
    // to what remains: 1 MB gives one short piece, 256 MB gives 16 full ones.
    Bytes piece(Pattern.begin(), Pattern.begin() + std::ptrdiff_t(std::min(Chunk, size - done)));
    // No signature anywhere but near the end.
    for (size_t i = 0; i + 5 <= piece.size(); ++i) {
      // Changing the first byte is enough to break a match that the generated data happens to
      // contain.
      if (std::memcmp(piece.data() + i, Signature, 5) == 0) piece[i] = 'x';
    }
    // True for the last piece only. That piece must be longer than SignatureFromEnd, or the
    // positions below would fall before its start.
    if (done + piece.size() == size) {
      piece[piece.size() - SignatureFromEnd - 1] = ' ';
      std::memcpy(piece.data() + piece.size() - SignatureFromEnd, Signature, 5);
    }
    out.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(piece.size()));
  }
  if (!out) Die("cannot write " + path);
  return folder;
}

// With no disk, drive C's folder is the working directory, so the bare name SIG.BIN finds the
// file. The expected offset fits an int32_t even at 256 MB, where it is 268,434,456.
void FindOurs(benchmark::State& state, size_t size) {
  const std::string folder = SearchFile(size);
  OnMachine("", folder, [&] {
    for (auto _ : state) {
      const int32_t found = FindSignature("SIG.BIN", Signature, false);
      if (found != int32_t(size - SignatureFromEnd)) Die("FindSignature gave " + std::to_string(found));
    }
  });
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Returns the file offset of the first match, or -1 when the file ends or a read fails before one
// is found; FindMemmem treats -1 as an error.
int64_t MemmemSearch(const std::string& path) {
  constexpr size_t Block = 65535;
  // sizeof counts the terminating zero, so this is 4, one less than the signature's 5 characters:
  // the most that a match crossing into the next block can leave behind.
  constexpr size_t Keep = sizeof(Signature) - 2;
  static std::vector<uint8_t> buffer(Block + Keep);
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) Die("open " + path);
  int64_t base = 0;  // file offset of buffer[Keep]
  size_t kept = 0;
  int64_t found = -1;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data() + Keep, Block);
    if (got <= 0) break;
    // New bytes always land at buffer[Keep], and the kept tail sits directly before them, so the
    // search sees one unbroken range. On the first block kept is 0.
    const uint8_t* start = buffer.data() + Keep - kept;
    const void* hit = ::memmem(start, kept + size_t(got), Signature, sizeof(Signature) - 1);
    if (hit != nullptr) {
      // The difference is negative when the match begins in the kept tail. A signature at offset
      // 65,533 is found in the second block, with base 65,535 and a difference of -2.
      found = base + (static_cast<const uint8_t*>(hit) - (buffer.data() + Keep));
      break;
    }
    kept = size_t(got) < Keep ? size_t(got) : Keep;
    std::memmove(buffer.data() + Keep - kept, buffer.data() + Keep + size_t(got) - kept, kept);
    base += got;
  }
  ::close(fd);
  return found;
}

void FindMemmem(benchmark::State& state, size_t size) {
  const std::string path = SearchFile(size) + "/SIG.BIN";
  for (auto _ : state) {
    if (MemmemSearch(path) != int64_t(size - SignatureFromEnd)) Die("memmem missed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// --- File copy ---------------------------------------------------------

std::string CopySource(size_t size) {
  std::string folder = MakeFolder("copy/" + std::to_string(size >> 20));
  const std::string path = folder + "/SRC.BIN";
  if (!std::filesystem::exists(path)) {
    const Bytes data = test_data::Generate(Kind::Binary, size);
    WriteBytes(path, data.data(), data.size());
  }
  return folder;
}

// Only the size of the copy is checked, after the timing; its contents are not compared.
void CopyOurs(benchmark::State& state, size_t size) {
  const std::string folder = CopySource(size);
  OnMachine("", folder, [&] {
    for (auto _ : state) {
      uint16_t status = 0xFFFF;
      CopyFile("C:\\SRC.BIN", "C:\\DST.BIN", status);
      if (status != 0) Die("CopyFile status " + std::to_string(status));
    }
  });
  if (std::filesystem::file_size(folder + "/DST.BIN") != size) Die("CopyFile size");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void CopyCp(benchmark::State& state, size_t size) {
  const std::string folder = CopySource(size);
  const std::string from = folder + "/SRC.BIN", to = folder + "/CP.BIN";
  // posix_spawnp takes pointers to non-const char, hence the casts. The array points into from and
  // to, which must live as long as the loop.
  char* const argv[] = {const_cast<char*>("cp"), const_cast<char*>(from.c_str()), const_cast<char*>(to.c_str()),
                        nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) Die("cannot start cp");
    int wstatus = 0;
    // Waiting inside the loop makes each iteration cover the whole life of the process, from its
    // start to its exit.
    if (::waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) Die("cp failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// UseRealTime makes the library choose iteration counts and compute rates from elapsed time; by
// this process's CPU time, cp would seem almost free. The lambdas capture size by value because
// they run after this function has returned.
void RegisterAll() {
  benchmark::RegisterBenchmark("expand/install/ours", ExpandOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("expand/install/copy", ExpandCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const size_t mb : std::initializer_list<size_t>{1, 16, 64, 256}) {
    const size_t size = mb << 20;
    const std::string base = "find/" + std::to_string(mb) + "MB/";
    benchmark::RegisterBenchmark((base + "ours").c_str(), [size](benchmark::State& s) { FindOurs(s, size); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((base + "memmem").c_str(), [size](benchmark::State& s) { FindMemmem(s, size); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const size_t mb : std::initializer_list<size_t>{1, 16, 64}) {
    const size_t size = mb << 20;
    const std::string base = "copy/" + std::to_string(mb) + "MB/";
    benchmark::RegisterBenchmark((base + "ours").c_str(), [size](benchmark::State& s) { CopyOurs(s, size); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((base + "cp").c_str(), [size](benchmark::State& s) { CopyCp(s, size); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace

// Benchmarks must be registered before they can be run. Initialize takes the library's own flags
// out of argv, so whatever is left is an argument nobody knows and ends the program.
int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
