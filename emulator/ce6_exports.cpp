// The CE 6 core library's export list, built in from the project's copy of it at build time.
#include "emulator/ce6_exports.h"

#include <algorithm>

namespace fw::emulator {
namespace {

// emulator/data/coredll-ce6-exports.txt, sorted by emulator/cmake/ce6_exports.cmake.
constexpr std::string_view CE6_CORE_EXPORTS[] = {
#include "ce6_exports.inc"
};
static_assert(std::ranges::is_sorted(CE6_CORE_EXPORTS), "the export list must be sorted");

}  // namespace

bool IsCe6CoreExport(std::string_view name) {
  return std::ranges::binary_search(CE6_CORE_EXPORTS, name);
}

}  // namespace fw::emulator
