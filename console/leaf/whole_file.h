// Files written whole or not at all: the result file and tnpack's
// archives and members are each written to a temporary file beside their
// name, which then takes the name. One way of doing it, with one set of
// guarantees. A leaf: it includes nothing of the program.
#pragma once

#include <sys/stat.h>

#include <string>

struct CommitSteps {
  bool FlushFile = true;    // the bytes on the disk before the file takes its name
  bool FlushFolder = true;  // the name on the disk too, after the rename
  bool Replace = true;      // an existing name is replaced; else the commit fails with EEXIST
};

// Gives the temporary file its name in the folder open as folder_fd:
// flushes the file open as fd as steps asks, closes it (fd is -1 after,
// whatever happens; one that is -1 already was closed by the caller),
// renames it, and flushes the folder as steps asks (a folder that cannot be
// flushed is no failure). With every step, name holds its old file or the
// whole new one after a crash or a power loss at any moment. False with
// errno set when the file could not be written or renamed; it is then still
// under its temporary name, for the caller to remove.
bool CommitFile(int folder_fd, int& fd, const std::string& temporary, const std::string& name,
                const CommitSteps& steps = {});

// Where a file written to path lands, as a shell's > finds it: path, or
// the end of the chain of links that starts there, whether a file stands
// there yet or not (a link that leads nowhere is followed to where it
// leads). folder and name say where; info is what stands there, with
// st_mode 0 when nothing does yet. False with errno set when the chain
// cannot be followed (a loop, an unreadable link, a folder in the way).
bool FollowLinks(const std::string& path, std::string& folder, std::string& name, struct stat& info);

// Writes all size bytes to fd; false with errno set when it cannot.
bool WriteWhole(int fd, const char* data, std::size_t size);
