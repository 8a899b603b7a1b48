// FindResource's reading of a resource name or type.
#include "platform/resource_name.h"

namespace fw {
namespace {

// MAKEINTRESOURCE takes a 16-bit number.
const uint32_t LARGEST_NUMBER = 0xFFFF;

}  // namespace

ResourceQuery ResourceQuery::Number(uint32_t number) {
  if (number > LARGEST_NUMBER) return ResourceQuery(NOTHING, 0, TextView());
  return ResourceQuery(NUMBER, number, TextView());
}

ResourceQuery ResourceQuery::Text(TextView text) {
  if (text.empty() || text[0] != '#') return ResourceQuery(NAME, 0, text);
  if (text.size() == 1) return ResourceQuery(NOTHING, 0, TextView());
  uint32_t number = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return ResourceQuery(NOTHING, 0, TextView());
    number = number * 10 + static_cast<uint32_t>(text[i] - '0');
    // Checked at each digit, so that a long run of them cannot wrap back into range.
    if (number > LARGEST_NUMBER) return ResourceQuery(NOTHING, 0, TextView());
  }
  return ResourceQuery(NUMBER, number, TextView());
}

WideString FiledResourceName(TextView name) {
  WideString filed;
  filed.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) filed.push_back(FoldCase(name[i]));
  return filed;
}

}  // namespace fw
