// The known name nearest to a mistyped one, for a usage error's "did you mean".
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace fw::tools {

// Edits (insert, delete, replace, swap of neighbours) that turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The name nearest to typed, when it is near enough to be the likely intent (at most two
// edits, and fewer than half of typed's characters); empty otherwise. Ties: the first.
std::string_view NearestName(std::string_view typed, std::span<const std::string_view> names);

}  // namespace fw::tools
