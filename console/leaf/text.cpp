/*
 * Builds bounded copies of text: only the first 255 bytes of a string are used, so a longer one
 * silently loses its tail.
 */
#include "console/leaf/text.h"

#include "console/leaf/ascii.h"

std::string UpperCase(std::string_view text) { return AsciiUpper(text.substr(0, 255)); }

std::string NormalizeDirectory(std::string_view text, int maximum) {
  std::string result(text.substr(0, 255));
  const std::size_t colon = result.find(':');
  // "c:tn" becomes "c:\tn" here and leaves as "C:\TN\".
  if (colon != std::string::npos && (colon + 1 == result.size() || result[colon + 1] != '\\')) {
    result.insert(colon + 1, 1, '\\');
  }
  result = UpperCase(result);
  if (result.empty() || result.back() != '\\') result.push_back('\\');
  if (maximum < 0) maximum = 0;
  return Cut(result, static_cast<std::size_t>(maximum));
}

std::string IntToText(int16_t value) { return std::to_string(static_cast<int>(value)); }
