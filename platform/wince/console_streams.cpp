// The program's console on the C library's stdio, which the device's core library exports.
#include "platform/wince/console_streams.h"

#include <stdio.h>

#include <string>

#include "platform/utf8.h"

#if !defined(_WIN32_WCE)
#include <fcntl.h>
#include <io.h>
#endif

namespace fw {
namespace wince {

ConsoleStreams::ConsoleStreams() : inputEnded_(false) {
#if !defined(_WIN32_WCE)
  // Text mode would turn each "\n" into "\r\n" and end the input at a Ctrl-Z byte. The results
  // are ignored: a stream that is not there has no mode to set.
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stdin), _O_BINARY);
#endif
}

void ConsoleStreams::Write(TextView text) {
  if (text.empty()) return;
  const std::string bytes = Utf16ToUtf8(text);
  // A closed output has no one to tell.
  (void)fwrite(bytes.data(), 1, bytes.size(), stdout);
  (void)fflush(stdout);
}

void ConsoleStreams::Write(ByteTextView text) {
  WideString wide;
  wide.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    wide.push_back(static_cast<WideChar>(static_cast<unsigned char>(text[i])));
  }
  Write(TextView(wide));
}

int ConsoleStreams::NextByte(void* context) {
  ConsoleStreams* self = static_cast<ConsoleStreams*>(context);
  if (self->inputEnded_) return -1;
  const int b = fgetc(stdin);
  if (b == EOF) {
    // Once ended, the input stays ended: a console stream is not asked again.
    self->inputEnded_ = true;
    return -1;
  }
  return b;
}

int32_t ConsoleStreams::ReadChar() { return input_.ReadUnit(&ConsoleStreams::NextByte, this); }

}  // namespace wince
}  // namespace fw
