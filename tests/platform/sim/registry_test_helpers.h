// Registries for the tests of the simulated registry: loaded from text, and value bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/registry.h"

namespace fw::sim {

using Bytes = std::vector<std::uint8_t>;

inline SimRegistry LoadOrDie(std::string_view text) {
  Expected<SimRegistry> registry = SimRegistry::Load(text);
  EXPECT_TRUE(registry.ok()) << registry.error();
  return registry ? std::move(*registry) : SimRegistry();
}

inline Bytes Utf16Bytes(std::u16string_view text, bool terminated = true) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (terminated) out.insert(out.end(), {0, 0});
  return out;
}

}  // namespace fw::sim
