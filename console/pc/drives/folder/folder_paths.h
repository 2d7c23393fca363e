// Folder paths of the folder drives: resolved, and inside a drive's folder.
#pragma once

#include <string>

// The path with every link and "." or ".." resolved; empty when it does
// not exist.
std::string RealPath(const std::string& path);

// path is root or lies below it (both resolved).
bool Inside(const std::string& path, const std::string& root);
