// The runner's own messages: one line each on the error stream, after the program's name.
#pragma once

#include <ostream>
#include <string_view>

#include "platform/host/text.h"
#include "tools/options.h"

namespace fw::tools {

inline void Tell(std::ostream& err, std::string_view message) {
  err << PROGRAM_NAME << ": " << EscapeForMessage(message) << '\n';
}

}  // namespace fw::tools
