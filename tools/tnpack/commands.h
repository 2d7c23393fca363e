// The four tnpack commands. Each returns the process's exit code: 0 when
// all went well, 1 after its messages on standard error otherwise.
#pragma once

#include <string>
#include <vector>

// Packs files into the archive, each under its base name.
int CreateArchive(const std::string& archive, const std::vector<std::string>& files);

// One line for each member: name, original size ("-" when not kept) and
// compressed size.
int ListArchive(const std::string& archive);

// Expands every member into folder, made when missing. An existing file is
// replaced only with force.
int ExtractArchive(const std::string& archive, const std::string& folder, bool force);

// What the installer checks of every archive; with an install folder also
// every member's bytes against the file installed from it, ".OTL" members
// in typeface_folder when that is not empty.
int VerifyArchives(const std::vector<std::string>& archives, const std::string& install_folder,
                   const std::string& typeface_folder);

// "tnpack: TEXT" and a newline on standard error.
void Complain(const std::string& text);
