// Console input decoded from UTF-8 bytes into the wide characters the platform reads.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/sim/console.h"

namespace fw::sim {

class ConsoleInput {
 public:
  explicit ConsoleInput(SimConsole& console) : console_(console) {}

  // The next character: U+FFFD for a malformed sequence (whose lead byte alone is spent), a
  // surrogate pair over two reads, CONSOLE_END_OF_INPUT at the end.
  std::int32_t ReadChar();

 private:
  int NextByte();

  SimConsole& console_;
  // Bytes given back by the decoder, and the second half of a pair.
  std::deque<int> pushedBack_;
  char16_t pendingLowSurrogate_ = 0;
};

}  // namespace fw::sim
