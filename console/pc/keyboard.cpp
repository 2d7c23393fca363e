/*
 * Queues keys first in, first out: PushKey adds at tail, while KeyInBuffer and ReadKey let the
 * current front end collect keys before they compare the indexes.
 */
#include "console/pc/keyboard.h"

#include <array>

#include "console/pc/frontend_in_use.h"
#include "console/pc/process_end.h"
#include "console/pc/unfinished_files.h"

namespace {

// A ring of 16 slots holds 15 keys: one slot stays free, as in the BIOS.
std::array<KeyCode, KeyboardBufferKeys + 1> ring{};
int head = 0;
int tail = 0;

int Next(int at) { return (at + 1) % static_cast<int>(ring.size()); }

}  // namespace

bool PushKey(KeyCode key) {
  // Equal indexes mean empty, so with head 0 and tail 15 the key is refused.
  if (Next(tail) == head) return false;
  ring[static_cast<std::size_t>(tail)] = key;
  tail = Next(tail);
  return true;
}

bool KeyInBuffer() {
  if (StopRequested()) EndOnSignal();
  if (Frontend* frontend = CurrentFrontend()) frontend->CollectKeys();
  return head != tail;
}

KeyCode ReadKey() {
  Frontend* frontend = CurrentFrontend();
  while (true) {
    if (StopRequested()) EndOnSignal();
    if (frontend != nullptr) frontend->CollectKeys();
    if (head != tail) break;
    // Without a front end this loop would collect nothing and spin, so an empty ring ends the
    // process.
    if (frontend == nullptr) EndProcess(ExitScriptUsedUp);
    frontend->Present();
    frontend->WaitForKeys();
  }
  const KeyCode key = ring[static_cast<std::size_t>(head)];
  head = Next(head);
  if (frontend != nullptr) frontend->KeyTaken();
  return key;
}

// Old keys stay in their slots, out of reach.
void ClearKeyboard() { head = tail = 0; }
