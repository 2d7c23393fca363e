#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "expand/archive_expansion.h"
#include "expand/archive_format.h"
#include "tools/tnpack/archive_reader.h"
#include "tools/tnpack/commands.h"
#include "tools/tnpack/member_writer.h"
#include "tools/tnpack/output_files.h"

namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty when the file's base name can be a member name; else why not.
std::string NameProblem(const std::string& path) {
  const std::string name = BaseName(path);
  if (name.empty()) return path + " names a folder";
  if (name.size() > MemberNameMaxLength) {
    return "member name '" + PrintableName(name) + "' of " + path + " is longer than " +
           std::to_string(MemberNameMaxLength) + " characters";
  }
  const MemberNameFault fault = FindMemberNameFault(name);
  if (fault != MemberNameFault::None) {
    return "member name '" + PrintableName(name) + "' of " + path + " is refused: " + MemberNameFaultText(fault);
  }
  return "";
}

bool AddMember(const std::string& path, int out, uint64_t& offset, std::string& error) {
  const int input = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (input < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(input, &info) == 0;
  if (!ok) {
    error = "cannot read " + path + ": " + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    ok = false;
    error = path + " is a folder";
  } else {
    ok = WriteMember(input, path, BaseName(path), out, offset, MemberLimits{}, error);
  }
  ::close(input);
  return ok;
}

}  // namespace

int CreateArchive(const std::string& archive, const std::vector<std::string>& files) {
  bool named = true;
  for (const std::string& path : files) {
    const std::string problem = NameProblem(path);
    if (!problem.empty()) {
      Complain(problem);
      named = false;
    }
  }
  if (!named) return 1;

  std::string folder_path, name, error;
  int mode = -1;
  OutputFolder folder;
  TemporaryFile temporary;
  if (!ResolveArchiveTarget(archive, folder_path, name, mode, error) ||
      !OpenOutputFolder(folder_path, false, folder, error) || !CreateTemporary(folder, name, mode, temporary, error)) {
    Complain(error);
    return 1;
  }
  uint64_t offset = 0;
  for (const std::string& path : files) {
    if (!AddMember(path, temporary.Descriptor, offset, error)) {
      Complain(error + " (" + archive + " not written)");
      return 1;
    }
  }
  if (!Commit(temporary, name, Existing::Replace, error)) {
    Complain(error);
    return 1;
  }
  return 0;
}
