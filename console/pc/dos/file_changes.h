// The files a run changed on its drives, for the manifest (--manifest):
// each file it made, emptied and wrote anew, wrote into or removed, and
// each directory it made, by DOS path, in the order of their first change.
// The DOS file services note the changes as they make them; at the end of
// the run each is settled against what its drive holds then (a file made
// and removed again is no change), and a drive that kept nothing of the
// run (a disk image not replaced) loses its changes.
#pragma once

#include <cstdint>
#include <string>

// A fresh run: no changes yet.
void ForgetFileChanges();

// path is the DOS path as FormatDosPath writes it; host is the host file
// on a folder drive, empty on an image.
void NoteFileCreated(const std::string& path, const std::string& host, bool existed);
// A write into the open file at path; whole false when it was short or
// failed. A write that failed without a byte written changes nothing new.
void NoteFileWritten(const std::string& path, const std::string& host, uint32_t done, bool whole);
// The file at path was closed, ok false when its close failed.
void NoteFileClosed(const std::string& path, bool ok);
void NoteFileRemoved(const std::string& path, const std::string& host, uint64_t size);
void NoteDirectoryMade(const std::string& path, const std::string& host);

// At the end of the run, before the drives are committed: each change as
// its drive holds it now, its file's size, or gone.
void SettleFileChanges();
// The drive kept nothing of the run.
void ForgetFileChangesOn(char drive);

// The manifest: a line for each change, "ACTION STATE SIZE DOS-PATH", and
// the host path after a space on a folder drive. ACTION is made (a new
// file), replaced (an existing file emptied and written anew), changed (an
// existing file written into), removed or made-directory; STATE complete,
// or incomplete for a file whose writing did not finish (left open, or a
// write short or failed); SIZE the file's bytes at the end, or before its
// removal.
std::string ManifestText();
