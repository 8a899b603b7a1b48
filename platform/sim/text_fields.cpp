// Fields of the device's own text files and fault texts: trimmed, numbers, quoted in messages.
#include "platform/sim/text_fields.h"

#include <charconv>

#include "platform/host/text.h"

namespace fw::sim {

std::string_view TrimLeft(std::string_view text, std::string_view chars) {
  const std::size_t first = text.find_first_not_of(chars);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view TrimRight(std::string_view text, std::string_view chars) {
  const std::size_t last = text.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

NumberFault ParseNumber(std::string_view text, int base, std::uint32_t* value) {
  if (text.empty()) return NumberFault::Empty;
  std::uint32_t number = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number, base);
  if (ec == std::errc::result_out_of_range) return NumberFault::OutOfRange;
  if (ec != std::errc() || ptr != end) return NumberFault::NotANumber;
  *value = number;
  return NumberFault::None;
}

std::optional<std::uint32_t> ParseStateNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  if (ParseNumber(text, base, &value) != NumberFault::None) return std::nullopt;
  return value;
}

std::string QuoteForMessage(std::string_view text) { return "\"" + EscapeForMessage(text) + "\""; }

}  // namespace fw::sim
