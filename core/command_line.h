// The command line: the one switch "-s".
#pragma once

#include <string_view>

namespace fw {

// True when the first space-separated token is exactly "-s".
bool IsSilentMode(std::u16string_view argumentText);

}  // namespace fw
