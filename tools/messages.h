// The runner's own messages: one line each on the error stream, after the program's name.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "tools/options.h"

namespace fw::tools {

// A message quotes what the user gave (a registry.reg line, a folder name): control bytes and
// bytes that are not UTF-8 are shown as \xNN, so the message stays one line a terminal can show.
inline std::string Printable(std::string_view message) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < message.size();) {
    const auto byte = static_cast<unsigned char>(message[i]);
    std::size_t length = Utf8SequenceLength(byte);
    if (length != 0 &&
        (i + length > message.size() || !DecodeUtf8Sequence(message.substr(i, length)))) {
      length = 0;
    }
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
