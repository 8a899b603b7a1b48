// Console input decoded from UTF-8 bytes into the wide characters the platform reads.
#pragma once

#include <cstdint>

#include "platform/sim/console.h"
#include "platform/utf8_input.h"

namespace fw::sim {

class ConsoleInput {
 public:
  explicit ConsoleInput(SimConsole& console) : console_(console) {}

  // The next character: U+FFFD for a malformed sequence (whose lead byte alone is spent), a
  // surrogate pair over two reads, CONSOLE_END_OF_INPUT at the end.
  std::int32_t ReadChar();

 private:
  SimConsole& console_;
  Utf8Input decoder_;
};

}  // namespace fw::sim
