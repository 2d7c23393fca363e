/*
 * Records what the run does to files, one live entry for a path, and prints the entries as text.
 * The Note functions reach an entry through an index from path to list position and fold the new
 * event into it. SettleFileChanges then asks LocateDosPath what became of the written files, so it
 * has to run before ManifestText for their sizes to be filled in.
 */
#include "console/pc/dos/file_changes.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "console/pc/dos/dos_machine.h"

namespace {

enum class Action { Made, Replaced, Changed, Removed, MadeDirectory };

struct Change {
  std::string Path;
  std::string Host;
  Action Did = Action::Made;
  bool Open = false;  // written and not closed since
  bool Whole = true;  // no write short or failed
  bool Gone = false;  // made and removed again: no change
  uint64_t Size = 0;
};

std::vector<Change> changes;
// Where in changes the one change of a path that is not gone stands, so
// that noting a change costs the same after ten thousand as after ten.
std::unordered_map<std::string, std::size_t> live;

Change* Find(const std::string& path) {
  const auto at = live.find(path);
  return at == live.end() ? nullptr : &changes[at->second];
}

// An entry already there comes back as it is, with host and did ignored, so callers adjust Did
// themselves. The reference holds only until the next append, which may move the list.
Change& Take(const std::string& path, const std::string& host, Action did) {
  if (Change* change = Find(path)) return *change;
  live[path] = changes.size();
  changes.push_back({path, host, did});
  return changes.back();
}

// The entry stays in the list, since erasing it would shift the positions that live holds. Making
// the path again later appends a new entry.
void MarkGone(Change& change) {
  change.Gone = true;
  live.erase(change.Path);
}

const char* ActionName(Action did) {
  switch (did) {
    case Action::Made: return "made";
    case Action::Replaced: return "replaced";
    case Action::Changed: return "changed";
    case Action::Removed: return "removed";
    case Action::MadeDirectory: return "made-directory";
  }
  return "";
}

}  // namespace

void ForgetFileChanges() {
  changes.clear();
  live.clear();
}

void NoteFileCreated(const std::string& path, const std::string& host, bool existed) {
  Change& change = Take(path, host, existed ? Action::Replaced : Action::Made);
  // The file was there before the run, so removing and then creating it counts as replaced; one
  // the run made stays made.
  if (change.Did == Action::Removed || change.Did == Action::Changed) change.Did = Action::Replaced;
  change.Open = true;
  change.Whole = true;
}

void NoteFileWritten(const std::string& path, const std::string& host, uint32_t done, bool whole) {
  Change* change = Find(path);
  if (change == nullptr && done == 0) return;  // nothing written, nothing changed
  if (change == nullptr) change = &Take(path, host, Action::Changed);
  if (!change->Open) change->Whole = true;  // opened anew since its last close
  change->Open = true;
  change->Whole = change->Whole && whole;
}

void NoteFileClosed(const std::string& path, bool ok) {
  Change* change = Find(path);
  if (change == nullptr || !change->Open) return;
  change->Open = false;
  change->Whole = change->Whole && ok;
}

void NoteFileRemoved(const std::string& path, const std::string& host, uint64_t size) {
  Change& change = Take(path, host, Action::Removed);
  if (change.Did == Action::Made) {
    MarkGone(change);
    return;
  }
  change.Did = Action::Removed;
  change.Open = false;
  change.Whole = true;
  change.Size = size;
}

void NoteDirectoryMade(const std::string& path, const std::string& host) { Take(path, host, Action::MadeDirectory); }

void SettleFileChanges() {
  for (Change& change : changes) {
    // A removed file keeps the size noted at its removal, as the drive can no longer tell it.
    if (change.Gone || change.Did == Action::Removed || change.Did == Action::MadeDirectory) continue;
    DosPath resolved;
    MediumPlace place;
    const bool there = LocateDosPath(change.Path, resolved, place) == DosOk && place.Exists;
    if (there) {
      change.Size = place.Size;
    } else if (change.Did == Action::Made) {
      MarkGone(change);  // a stopped run removed what it was writing
    } else {
      change.Did = Action::Removed;
    }
  }
}

void ForgetFileChangesOn(char drive) {
  std::erase_if(changes, [drive](const Change& change) { return !change.Path.empty() && change.Path[0] == drive; });
  // Erasing shifts later positions, so the index is built anew, without the gone entries, which
  // Find must not return.
  live.clear();
  for (std::size_t at = 0; at < changes.size(); ++at) {
    if (!changes[at].Gone) live[changes[at].Path] = at;
  }
}

std::string ManifestText() {
  std::string text;
  for (const Change& change : changes) {
    if (change.Gone) continue;
    const bool complete = !change.Open && change.Whole;
    // A new 1200-byte file in an image, closed without failure, gives "made complete 1200
    // C:\A.TXT".
    text += std::string(ActionName(change.Did)) + (complete ? " complete " : " incomplete ") +
            std::to_string(change.Size) + " " + change.Path + (change.Host.empty() ? "" : " " + change.Host) + "\n";
  }
  return text;
}
