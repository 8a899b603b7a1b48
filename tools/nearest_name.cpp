// The known name nearest to a mistyped one.
#include "tools/nearest_name.h"

#include <algorithm>
#include <vector>

namespace fw::tools {

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment: three rows of the table are enough.
  const std::size_t width = b.size() + 1;
  std::vector<std::size_t> before(width), previous(width), current(width);
  for (std::size_t j = 0; j < width; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j < width; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::string_view NearestName(std::string_view typed, std::span<const std::string_view> names) {
  std::string_view nearest;
  std::size_t best = 3;  // more than two edits is a different word, not a typo
  for (const std::string_view name : names) {
    const std::size_t distance = EditDistance(typed, name);
    if (distance < best && distance * 2 < typed.size()) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

}  // namespace fw::tools
