// create: packs files into an archive, each under its base name, or under
// its path below a folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "expand/archive_expansion.h"
#include "expand/archive_format.h"
#include "tools/tnpack/archive_reader.h"
#include "tools/tnpack/commands.h"
#include "tools/tnpack/member_writer.h"
#include "tools/tnpack/output_files.h"

namespace {

std::string Errno() { return std::strerror(errno); }

struct InputFile {
  std::string Path;  // where it is read
  std::string Name;  // the member's
};

// A path ending in "/" gives an empty name, which NameInput reports as a folder.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The member name of a FILE operand, or why it has none: its base name, or
// with a folder its path below it, "/" written as "\" and "." and ".."
// taken out as the installer resolves them.
bool NameInput(const std::string& operand, const std::string& directory, InputFile& input, std::string& problem) {
  std::string name;
  if (directory.empty()) {
    input.Path = operand;
    name = BaseName(operand);
    if (name.empty()) {
      problem = operand + " names a folder";
      return false;
    }
    // A folder part comes only from a path below -C's folder.
    if (name.find('\\') != std::string::npos) {
      problem = "member name '" + PrintableName(name) + "' of " + operand +
                " is refused: the name has a folder part (only -C DIR stores paths below DIR)";
      return false;
    }
  } else {
    input.Path = directory + "/" + operand;
    name = operand;
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
  }
  // The rule is applied to the name as given, before "." and ".." are taken out, so that resolving
  // them cannot hide a fault.
  const MemberNameFault fault = FindMemberNameFault(name);
  if (fault != MemberNameFault::None) {
    problem = "member name '" + PrintableName(name) + "' of " + operand + " is refused: " + MemberNameFaultText(fault);
    return false;
  }
  if (!directory.empty()) {
    name.clear();
    // Built anew from the operand's parts, joined by "\": "SUB/./A.TXT" becomes "SUB\A.TXT".
    for (const std::string& part : MemberPathParts(operand)) name += (name.empty() ? "" : "\\") + part;
  }
  // Measured after resolving, so parts that were taken out do not count towards the limit.
  if (name.size() > MemberNameMaxLength) {
    problem = "member name '" + PrintableName(name) + "' of " + operand + " is longer than " +
              std::to_string(MemberNameMaxLength) + " characters";
    return false;
  }
  input.Name = name;
  return true;
}

// Appends one file at offset, which WriteMember moves on only when the whole member is written.
bool AddMember(const InputFile& file, int out, uint64_t& offset, std::string& error) {
  const int input = ::open(file.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (input < 0) {
    error = "cannot open " + file.Path + ": " + Errno();
    return false;
  }
  struct stat info {};
  // Asked of the open descriptor rather than the path, so the answer is about the very file that
  // is read. A folder opens for reading without an error and has to be caught here.
  bool ok = ::fstat(input, &info) == 0;
  if (!ok) {
    error = "cannot read " + file.Path + ": " + Errno();
  } else if (S_ISDIR(info.st_mode)) {
    ok = false;
    error = file.Path + " is a folder";
  } else {
    ok = WriteMember(input, file.Path, file.Name, out, offset, MemberLimits{}, error);
  }
  ::close(input);
  return ok;
}

bool AddMembers(const std::vector<InputFile>& inputs, int out, const std::string& archive, std::string& error) {
  // Carried from member to member: each call leaves it where the next header goes. The first
  // failure ends the run, since the archive is of no use without that member.
  uint64_t offset = 0;
  for (const InputFile& input : inputs) {
    if (!AddMember(input, out, offset, error)) {
      error += " (" + archive + " not written)";
      return false;
    }
  }
  return true;
}

// A file of no name for an archive on its way to standard output: the
// member writer goes back to each header, which a pipe does not allow.
int UnnamedFile(std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  const std::string where = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  // Needs reading as well as writing, because CopyToStandardOutput reads the archive back through
  // the same descriptor.
  int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors can mean that the file system or the kernel does not support O_TMPFILE, so a
  // named file is tried instead; others, such as a missing folder, are reported at once.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = where + "/.tnpack.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // mkostemp has put the real name into the string in place. Once unlinked, the file lives only
    // as long as its descriptor, so nothing is left behind however the process ends.
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) error = "cannot make a temporary file in " + where + ": " + Errno();
  return fd;
}

bool CopyToStandardOutput(int fd, std::string& error) {
  // The copy must start at the archive's first byte, wherever the descriptor's position stands.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    error = "cannot read the temporary file: " + Errno();
    return false;
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read the temporary file: " + Errno();
      return false;
    }
    if (got == 0) return true;
    // A pipe may take less than it is offered: if 4096 of 65536 bytes go out, the next write
    // starts at byte 4096.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(STDOUT_FILENO, buffer.data() + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        error = "cannot write to standard output: " + (put < 0 ? Errno() : std::string("nothing written"));
        return false;
      }
      done += put;
    }
  }
}

int CreateOnStandardOutput(const std::vector<InputFile>& inputs) {
  std::string error;
  // Checked before any packing, so a refusal costs no work.
  if (::isatty(STDOUT_FILENO)) {
    Complain("will not write an archive to a terminal");
    return 1;
  }
  const int fd = UnnamedFile(error);
  // Each step runs only if the one before succeeded, so standard output gets no byte until every
  // member is packed. A failure during the copy itself can still leave part of the archive there.
  const bool ok = fd >= 0 && AddMembers(inputs, fd, "standard output", error) && CopyToStandardOutput(fd, error);
  if (fd >= 0) ::close(fd);
  if (!ok) Complain(error);
  return ok ? 0 : 1;
}

}  // namespace

int CreateArchive(const std::string& archive, const std::vector<std::string>& files, const std::string& directory) {
  // Every operand is looked at even after one is refused, so a single run reports all bad names.
  bool named = true;
  std::vector<InputFile> inputs;
  // By the file DOS finds for a name: the installer would write a later
  // member of the same name over the earlier one.
  std::map<std::string, size_t> taken;
  for (const std::string& operand : files) {
    InputFile input;
    std::string problem;
    if (!NameInput(operand, directory, input, problem)) {
      Complain(problem);
      named = false;
      continue;
    }
    // The index stored is the one this input gets when it is pushed below. Refused operands take
    // none: if the second of three is refused, the third gets index 1. For a name already taken,
    // emplace changes nothing and at leads to the earlier input.
    const auto [at, added] = taken.emplace(MemberDosPath(input.Name), inputs.size());
    if (!added) {
      const InputFile& first = inputs[at->second];
      Complain("member name '" + PrintableName(input.Name) + "' of " + operand + " is already in the archive" +
               (first.Name == input.Name ? "" : " as '" + PrintableName(first.Name) + "'") + ", from " + first.Path);
      named = false;
      continue;
    }
    inputs.push_back(input);
  }
  // Nothing has been created or opened for writing yet, so a refused name leaves an existing
  // archive as it was.
  if (!named) return 1;
  if (archive == "-") return CreateOnStandardOutput(inputs);

  std::string folder_path, name, error;
  int mode = -1;
  // Declared before temporary, which refers to it, so that it is destroyed after it.
  OutputFolder folder;
  TemporaryFile temporary;
  // The order matters: the temporary file is made in the target's own folder, and Commit is
  // reached only when every member has been written. An input that fails therefore stops the chain
  // before the new archive takes its name.
  if (!ResolveArchiveTarget(archive, folder_path, name, mode, error) ||
      !OpenOutputFolder(folder_path, false, folder, error) || !CreateTemporary(folder, name, mode, temporary, error) ||
      !AddMembers(inputs, temporary.Descriptor, archive, error) || !Commit(temporary, name, Existing::Replace, error)) {
    Complain(error);
    return 1;
  }
  return 0;
}
