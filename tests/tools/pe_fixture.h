// A minimal Windows program file (PE32, one .rsrc section) holding the given resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw::test {

struct FixtureResource {
  std::string typeName;  // filed under this name, as the resource compiler files "FIRMWARE"
  std::uint32_t id;
  std::vector<std::uint8_t> bytes;
};

// The whole file. Resources of one type must be given one after another.
std::vector<std::uint8_t> MakePeFixture(const std::vector<FixtureResource>& resources);

}  // namespace fw::test
