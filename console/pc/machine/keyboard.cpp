#include "console/pc/machine/keyboard.h"

#include <array>
#include <deque>

#include "console/pc/dos/dos_machine.h"
#include "console/pc/dos/unfinished_files.h"
#include "console/pc/machine/frontend_in_use.h"
#include "console/pc/run/checkpoint.h"
#include "console/pc/run/process_end.h"

namespace {

// A ring of 16 slots holds 15 keys: one slot stays free, as in the BIOS.
std::array<KeyCode, KeyboardBufferKeys + 1> ring{};
int head = 0;
int tail = 0;
// Typed while the ring was full, oldest first.
std::deque<KeyCode> behind;

int Next(int at) { return (at + 1) % static_cast<int>(ring.size()); }
bool RingFull() { return Next(tail) == head; }

// The key as it reaches the keyboard: Ctrl+F4 swaps the diskettes.
void Enter(KeyCode key) {
  if (key == KeyCtrlF4) {
    SwapDiskettes();
    return;
  }
  ring[static_cast<std::size_t>(tail)] = key;
  tail = Next(tail);
}

void MoveUp() {
  while (!behind.empty() && !RingFull()) {
    Enter(behind.front());
    behind.pop_front();
  }
}

}  // namespace

void TypeKey(KeyCode key) {
  if (behind.empty() && !RingFull()) {
    Enter(key);
  } else {
    behind.push_back(key);
  }
}

bool KeyInBuffer() {
  Checkpoint();
  if (Frontend* frontend = CurrentFrontend()) frontend->CollectKeys();
  return head != tail;
}

KeyCode ReadKey() {
  Frontend* frontend = CurrentFrontend();
  while (true) {
    if (StopRequested()) EndOnSignal();
    if (frontend != nullptr) frontend->CollectKeys();
    if (head != tail) break;
    if (frontend == nullptr) EndProcess(ExitScriptUsedUp);
    PresentNow();
    frontend->WaitForKeys();
  }
  const KeyCode key = ring[static_cast<std::size_t>(head)];
  head = Next(head);
  MoveUp();
  if (frontend != nullptr) frontend->KeyTaken();
  return key;
}

void ClearKeyboard() {
  head = tail = 0;
  behind.clear();
}
