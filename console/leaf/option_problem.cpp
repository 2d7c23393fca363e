/*
 * Words the message for a failed getopt_long call from what that call left in optind and optopt,
 * so it must run before another call changes them. The cases are tested in order: a missing value,
 * an unwanted value, an unknown short option, then an ambiguous or unknown long name.
 */
#include "console/leaf/option_problem.h"

#include <string_view>

std::string LongOptionName(const option* options, int code) {
  for (const option* candidate = options; candidate->name != nullptr; ++candidate) {
    if (candidate->val == code) return std::string("--") + candidate->name;
  }
  return "";
}

std::string OptionProblem(const option* options, int argc, char* const argv[], int code) {
  // The word getopt_long stopped at; a short option's letter is optopt.
  const std::string_view word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
  const bool long_word = word.rfind("--", 0) == 0;
  const std::string name = long_word ? std::string(word.substr(0, word.find('='))) : "";
  if (code == ':') {
    return "option '" +
           (long_word ? LongOptionName(options, optopt) : "-" + std::string(1, static_cast<char>(optopt))) +
           "' needs a value";
  }
  // A known long option given a value it does not take.
  if (optopt != 0 && long_word) return "option '" + LongOptionName(options, optopt) + "' takes no value";
  if (!long_word) return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
  std::string matches;
  int count = 0;
  for (const option* candidate = options; candidate->name != nullptr; ++candidate) {
    if (std::string_view(candidate->name).rfind(name.substr(2), 0) != 0) continue;
    matches += std::string(count++ == 0 ? "" : ", ") + "--" + candidate->name;
  }
  // A bare "--" before "=", as in "--=x", is a prefix of every option, so the length test keeps it
  // from being called ambiguous.
  if (name.size() > 2 && count > 1) return "ambiguous option '" + name + "' (" + matches + ")";
  return "unknown option '" + name + "'";
}
