// The program's stdio writes its UTF-8 a byte at a time (fputc) or in pieces of any length: the
// console gets each character whole, however its bytes were split between writes.
#pragma once

#include <string>
#include <string_view>

namespace fw::emulator {

class Utf8Joiner {
 public:
  // The text of bytes after what earlier calls kept back, but for a character whose bytes have
  // not all come yet, which is kept for the next call.
  std::u16string Take(std::string_view bytes);
  // What is kept back, as text (a character cut short is U+FFFD); nothing is kept after it.
  std::u16string Finish();

 private:
  std::string pending_;
};

}  // namespace fw::emulator
