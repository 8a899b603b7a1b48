// Console input decoded from UTF-8 bytes into the wide characters the platform reads.
#include "platform/sim/console_input.h"

#include "platform/platform.h"

namespace fw::sim {

std::int32_t ConsoleInput::ReadChar() {
  const std::int32_t unit = decoder_.ReadUnit(
      [](void* console) { return static_cast<SimConsole*>(console)->ReadByte(); }, &console_);
  return unit < 0 ? CONSOLE_END_OF_INPUT : unit;
}

}  // namespace fw::sim
