// The front end of unattended runs: keys come from the key script, the
// screen is only kept in memory (and written to TNSETUP_SCREEN at the end).
#include "console/host/headless_frontend.h"

#include <cstdio>
#include <deque>
#include <vector>

#include "console/host/key_script.h"

namespace {

class HeadlessFrontend final : public Frontend {
 public:
  explicit HeadlessFrontend(std::vector<ScriptedKey> keys) : keys_(keys.begin(), keys.end()) {}

  void Present() override {}
  void CollectKeys() override {}

  // A key of the script is typed when the program waits with an empty
  // buffer; the typed-ahead keys behind it follow once it has been read.
  void WaitForKeys() override {
    if (keys_.empty()) {
      std::fprintf(stderr, "tnsetup: the key script is used up while the program waits for a key\n");
      EndProcess(ExitScriptUsedUp);
    }
    const KeyCode key = keys_.front().Key;
    keys_.pop_front();
    TypeKey(key);
    if (key == KeyCtrlF4) TypeAhead();  // the swap took no key; the next ones come as usual
  }

  void KeyTaken() override { TypeAhead(); }
  void Close() override {}

 private:
  void TypeAhead() {
    while (!keys_.empty() && keys_.front().TypeAhead) {
      TypeKey(keys_.front().Key);
      keys_.pop_front();
    }
  }

  std::deque<ScriptedKey> keys_;
};

}  // namespace

std::unique_ptr<Frontend> MakeHeadlessFrontend(std::string_view key_script, std::string& error,
                                               KeyScriptComments comments) {
  std::vector<ScriptedKey> keys;
  if (!ParseKeyScript(key_script, keys, error, comments)) return nullptr;
  return std::make_unique<HeadlessFrontend>(std::move(keys));
}
