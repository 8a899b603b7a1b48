// The wide (UTF-16) text comparisons and buffers the stages use, as the device's names and
// registry values need them.
#pragma once

#include <cstddef>
#include <string_view>

namespace fw {

// Compares without regard to case, as the platform does for names (ASCII and Latin-1 letters).
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
char16_t FoldCase(char16_t c);
// The text up to the first zero character of a buffer of at most capacity characters.
std::u16string_view TerminatedText(const char16_t* buffer, std::size_t capacity);

}  // namespace fw
