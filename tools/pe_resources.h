// Reading the resources of a Windows program file (PE), every offset checked against the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/host/expected.h"

namespace fw::tools {

// One resource: its type (a name, or "#N" for a numeric type) and numeric id, with its bytes
// (the first language's), a view into the file.
struct PeResource {
  std::string typeName;
  std::uint32_t id = 0;
  std::span<const std::uint8_t> bytes;
};

// The resources of file that have numeric ids, in directory order; an error naming what is wrong
// when file is no PE program or its resource directory points outside it.
Expected<std::vector<PeResource>> ReadPeResources(std::span<const std::uint8_t> file);

}  // namespace fw::tools
