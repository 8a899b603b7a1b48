// The runner's own messages: one line each on the error stream, after the program's name.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "tools/options.h"

namespace fw::tools {

// The length of the well-formed UTF-8 character at text[i]; 0 when the bytes there are not one.
inline std::size_t Utf8CharLength(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF.
  const unsigned char second = at(i + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
    return 0;
  }
  return length;
}

// A message quotes what the user gave (a registry.reg line, a folder name): control bytes and
// bytes that are not UTF-8 are shown as \xNN, so the message stays one line a terminal can show.
inline std::string Printable(std::string_view message) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < message.size();) {
    const std::size_t length = Utf8CharLength(message, i);
    const auto byte = static_cast<unsigned char>(message[i]);
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += HEX[byte >> 4];
      out += HEX[byte & 0xF];
      ++i;
    } else {
      out.append(message.substr(i, length));
      i += length;
    }
  }
  return out;
}

inline void Tell(std::ostream& err, std::string_view message) {
  err << PROGRAM_NAME << ": " << Printable(message) << '\n';
}

}  // namespace fw::tools
