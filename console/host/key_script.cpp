/*
 * Turns the text of a key script into a list of key codes, each marked as typed ahead or not.
 * ParseKeyScript goes through the text once and tries a bare token as a hexadecimal code, then as
 * a key name, then as one character. Quoted texts and single characters go through TypeText, which
 * turns UTF-8 into code page 437 bytes and those into keys. Keys are appended as they are found,
 * so after a failure the vector still holds those before the error.
 */
#include "console/host/key_script.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/host/cp437.h"
#include "console/host/key_table.h"

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool ParseHex(std::string_view token, KeyCode& key) {
  // At most four digits may follow 0x, so the value stays within 0xFFFF.
  if (token.size() < 3 || token.size() > 6 || token[0] != '0' || (token[1] != 'x' && token[1] != 'X')) {
    return false;
  }
  unsigned value = 0;
  for (char c : token.substr(2)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  }
  key = static_cast<KeyCode>(value);
  return true;
}

bool TypeText(std::string_view text, bool ahead, std::vector<ScriptedKey>& keys) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t cp = 0;
    const int length = DecodeUtf8(bytes + at, text.size() - at, cp);
    // Going on with a length of zero would leave at where it is and never end the loop.
    if (length <= 0) return false;
    // ASCII keeps its value, so a line feed inside quotes reaches KeyForByte as 0x0A and becomes
    // Ctrl+J.
    const int b = cp < 0x80 ? static_cast<int>(cp) : UnicodeToCp437(cp);
    if (b < 0) return false;
    keys.push_back({KeyForByte(static_cast<uint8_t>(b)), ahead});
    at += static_cast<std::size_t>(length);
  }
  return true;
}

bool IsOneCharacter(std::string_view token) {
  char32_t cp = 0;
  // The decoded length must cover the whole token, so a character of several bytes passes and two
  // letters do not.
  return !token.empty() &&
         DecodeUtf8(reinterpret_cast<const uint8_t*>(token.data()), token.size(), cp) == static_cast<int>(token.size());
}

}  // namespace

bool ParseKeyScript(std::string_view script, std::vector<ScriptedKey>& keys, std::string& error,
                    KeyScriptComments comments) {
  std::size_t at = 0;
  while (true) {
    while (at < script.size() && IsSpace(script[at])) ++at;
    if (at >= script.size()) return true;
    // Tested only where a token starts and before a + is taken off: a#b holds no comment, and +#
    // types # ahead.
    if (comments == KeyScriptComments::Hash && script[at] == '#') {
      at = script.find('\n', at);
      if (at == std::string_view::npos) return true;
      continue;
    }
    const std::size_t start = at;
    bool ahead = false;
    // A lone + is the + key.
    if (script[at] == '+' && at + 1 < script.size() && !IsSpace(script[at + 1])) {
      ahead = true;
      ++at;
    }
    if (at < script.size() && script[at] == '"') {
      // The next quote closes the text, with no escape, so a double quote itself has to be given
      // as its raw code, 0x2822.
      const std::size_t close = script.find('"', at + 1);
      if (close == std::string_view::npos) {
        error = "unterminated text in key script: " + std::string(script.substr(start));
        return false;
      }
      if (!TypeText(script.substr(at + 1, close - at - 1), ahead, keys)) {
        error = "text with characters outside code page 437 in key script: " +
                std::string(script.substr(start, close + 1 - start));
        return false;
      }
      // No white space is needed after the closing quote: "ab"F1 gives a, b and F1.
      at = close + 1;
      continue;
    }
    while (at < script.size() && !IsSpace(script[at])) ++at;
    const std::string_view token = script.substr(start, at - start);
    const std::string_view name = ahead ? token.substr(1) : token;
    KeyCode key = 0;
    if (ParseHex(name, key)) {
      keys.push_back({key, ahead});
    } else if (const auto named = KeyForName(name)) {
      keys.push_back({*named, ahead});
    } else if (IsOneCharacter(name)) {
      if (!TypeText(name, ahead, keys)) {
        error = "a character outside code page 437 in key script: " + std::string(token);
        return false;
      }
    } else {
      error = "unknown key in key script: " + std::string(token);
      return false;
    }
  }
}

bool ReadKeyFile(const std::string& path, std::string& script, std::string& error) {
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) script.append(buffer, got);
  const bool read = std::ferror(in) == 0;
  // The reason is taken before fclose, which may change errno.
  if (!read) error = "cannot read " + path + ": " + std::strerror(errno);
  if (in != stdin) std::fclose(in);
  return read;
}
