// Fuzzes the simulated device's state file: any text parses or fails naming one of its lines,
// and a parsed state serializes to a text that parses back to the same state and text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/device_state.h"

namespace {

void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "state_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fw::Expected<fw::sim::DeviceState> state = fw::sim::DeviceState::Parse(text);
  if (!state) {
    const std::string& error = state.error();
    if (error.rfind("line ", 0) != 0) Fail("error without \"line N: \"", error);
    const auto lines = static_cast<unsigned long>(std::count(text.begin(), text.end(), '\n')) + 1;
    const unsigned long number = std::strtoul(error.c_str() + 5, nullptr, 10);
    if (number == 0 || number > lines) Fail("error names a line outside the text", error);
    return 0;
  }
  if (state->geometry.sectorSize == 0 || state->geometry.blockSize % state->geometry.sectorSize) {
    Fail("a parsed geometry the chips cannot have", state->Serialize());
  }
  const std::string serialized = state->Serialize();
  const fw::Expected<fw::sim::DeviceState> again = fw::sim::DeviceState::Parse(serialized);
  if (!again) Fail("a serialized state does not parse", again.error() + "\n" + serialized);
  if (!(*again == *state)) Fail("serializing changed the state", serialized);
  if (again->Serialize() != serialized)
    Fail("a parsed serialization serializes differently", serialized);
  return 0;
}
