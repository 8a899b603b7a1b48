// The command line.
#include "core/command_line.h"

namespace fw {

bool IsSilentMode(std::u16string_view argumentText) {
  const std::size_t begin = argumentText.find_first_not_of(u' ');
  if (begin == std::u16string_view::npos) return false;
  const std::size_t end = argumentText.find(u' ', begin);
  return argumentText.substr(begin, end == std::u16string_view::npos ? end : end - begin) == u"-s";
}

}  // namespace fw
