/*
 * Resolves host paths through realpath and compares them as text, requiring a separator where the
 * root ends, so /a/bc is not inside /a/b.
 */
#include "console/pc/drives/folder/folder_paths.h"

#include <limits.h>
#include <stdlib.h>

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

bool Inside(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root.back() == '/' || path[root.size()] == '/'));
}
