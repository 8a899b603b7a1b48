// The command line.
#include "core/command_line.h"

namespace fw {

bool IsSilentMode(TextView argumentText) {
  size_t begin = 0;
  while (begin < argumentText.size() && argumentText[begin] == ' ') ++begin;
  size_t end = begin;
  while (end < argumentText.size() && argumentText[end] != ' ') ++end;
  return argumentText.substr(begin, end - begin) == FW_TEXT("-s");
}

}  // namespace fw
