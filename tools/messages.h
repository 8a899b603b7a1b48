// The runner's own messages: one line each on the error stream, after the program's name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/host/text.h"
#include "tools/options.h"

namespace fw::tools {

inline void Tell(std::ostream& err, std::string_view message) {
  err << PROGRAM_NAME << ": " << EscapeForMessage(message) << '\n';
}

// A CRC-32 or another 32-bit value as the runner writes it: eight lower-case hex digits.
inline std::string Hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

}  // namespace fw::tools
