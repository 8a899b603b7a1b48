// The device's ANSI code page, which the C runtime converts 8-bit text with (mbstowcs, and the
// printf forms where a string or character of the other width is formatted): Windows-1252, the
// code page of a Western-language CE image.
#pragma once

#include <cstdint>
#include <optional>

namespace fw::emulator {

// The character an 8-bit byte stands for; bytes below 0x80 as they stand.
char16_t AnsiToWide(std::uint8_t byte);
// The byte that stands for a character; nullopt when the code page has none.
std::optional<std::uint8_t> WideToAnsi(char16_t unit);

}  // namespace fw::emulator
