// Spotting a mistyped silent switch, which the device program takes for no switch at all.
#include "tools/silent_switch.h"

#include <cctype>
#include <string>

namespace fw::tools {

std::string_view SilentSwitchLookalike(std::string_view argumentText) {
  // The updater's own reading: blanks (spaces only) before the first word, a space after it.
  const std::size_t begin = argumentText.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  const std::string_view word = argumentText.substr(begin, argumentText.find(' ', begin) - begin);
  if (word == "-s") return {};
  const std::size_t letters = word.find_first_not_of("-/");
  if (letters == std::string_view::npos) return {};
  std::string bare;
  for (const char c : word.substr(letters)) {
    bare += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return bare == "s" || bare == "silent" ? word : std::string_view{};
}

}  // namespace fw::tools
