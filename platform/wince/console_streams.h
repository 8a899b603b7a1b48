// The process's console: console calls first, the same handles as byte streams when the console
// calls refuse them (output redirected to a file or a pipe).
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/utf8_input.h"

namespace fw::wince {

class ConsoleStreams {
 public:
  // Wide text: WriteConsoleW, or UTF-8 bytes through WriteFile.
  void Write(std::u16string_view text);
  // 8-bit (Latin-1) text, shown as the same characters.
  void Write(std::string_view text);
  // The next UTF-16 unit of input, or -1 at its end: ReadConsoleW, or UTF-8 bytes through
  // ReadFile (a byte that starts no valid sequence reads as U+FFFD).
  std::int32_t ReadChar();

 private:
  int NextByte();
  bool ReadWide();

  std::deque<char16_t> pending_;  // units the console gave that are not handed out yet
  Utf8Input stream_;              // the input as bytes, once the console refused it
  bool inputEnded_ = false;
  bool inputIsStream_ = false;  // ReadConsoleW refused the input once
};

}  // namespace fw::wince
