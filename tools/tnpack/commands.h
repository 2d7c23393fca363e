// The four tnpack commands. Each returns the process's exit code: 0 when
// all went well, 1 after its messages on standard error otherwise.
#pragma once

#include <string>
#include <vector>

// Packs files into the archive ("-": standard output), each under its base
// name, or with a directory each read below it and stored under its path
// there. A name refused by the installer's rule, or one that DOS takes for
// the name of an earlier file, is refused.
int CreateArchive(const std::string& archive, const std::vector<std::string>& files, const std::string& directory);

// A header, then one line for each member: name, original size ("-" when
// not kept) and compressed size; then the totals.
int ListArchive(const std::string& archive);

// Expands every member below folder, made when missing, as are the folders
// that member names hold. An existing file is replaced only with force.
// With flush every file is on the disk before it gets its name.
int ExtractArchive(const std::string& archive, const std::string& folder, bool force, bool flush);

// What the installer checks of every archive; with an install folder also
// every member's bytes against the file installed from it, ".OTL" members
// in typeface_folder when that is not empty.
int VerifyArchives(const std::vector<std::string>& archives, const std::string& install_folder,
                   const std::string& typeface_folder);

// "tnpack: TEXT" and a newline on standard error.
void Complain(const std::string& text);
