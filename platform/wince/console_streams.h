// The program's console through the C library's standard streams, the one way that the device's
// core library offers: output and input as UTF-8 bytes.
#pragma once

#include "platform/portable.h"
#include "platform/utf8_input.h"
#include "platform/wide_text.h"

namespace fw {
namespace wince {

class ConsoleStreams {
 public:
  // On desktop Windows, puts standard input and output in binary mode, so that the bytes are
  // exactly those written and read (no CR added before LF, no end of input at Ctrl-Z).
  ConsoleStreams();

  // Wide text as UTF-8 on standard output, flushed at once: a progress line ends in "\r".
  void Write(TextView text);
  // 8-bit (Latin-1) text, shown as the same characters.
  void Write(ByteTextView text);
  // The next UTF-16 unit of standard input, or -1 at its end (a byte that starts no valid
  // sequence reads as U+FFFD).
  int32_t ReadChar();

 private:
  static int NextByte(void* context);

  Utf8Input input_;
  bool inputEnded_;
};

}  // namespace wince
}  // namespace fw
