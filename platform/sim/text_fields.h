// Fields of the device's own text files and fault texts: trimmed, numbers, quoted in messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw::sim {

inline constexpr std::string_view BLANKS = " \t";

// text without the characters of chars at its start (TrimLeft) or its end (TrimRight).
std::string_view TrimLeft(std::string_view text, std::string_view chars = BLANKS);
std::string_view TrimRight(std::string_view text, std::string_view chars = BLANKS);

enum class NumberFault { None, Empty, NotANumber, OutOfRange };

// The whole of text as a number in base 10 or 16: digits only (no sign, blank or other byte),
// within 32 bits. *value is set only when the answer is NumberFault::None.
NumberFault ParseNumber(std::string_view text, int base, std::uint32_t* value);
// A number of the device's state: decimal, or hexadecimal after "0x".
std::optional<std::uint32_t> ParseStateNumber(std::string_view text);

// text in double quotes, its control and non-UTF-8 bytes escaped so that a message stays on one
// line and shows as it is.
std::string QuoteForMessage(std::string_view text);

}  // namespace fw::sim
