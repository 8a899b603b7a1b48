// Console input decoded from UTF-8 bytes into the wide characters the platform reads.
#include "platform/sim/console_input.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace fw::sim {

int ConsoleInput::NextByte() {
  if (!pushedBack_.empty()) {
    const int b = pushedBack_.front();
    pushedBack_.pop_front();
    return b;
  }
  return console_.ReadByte();
}

std::int32_t ConsoleInput::ReadChar() {
  if (pendingLowSurrogate_ != 0) {
    const char16_t low = pendingLowSurrogate_;
    pendingLowSurrogate_ = 0;
    return low;
  }
  const int b0 = NextByte();
  if (b0 < 0) return CONSOLE_END_OF_INPUT;
  const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(b0));
  if (length == 0) return 0xFFFD;
  std::string sequence(1, static_cast<char>(b0));
  std::vector<int> more;
  while (sequence.size() < length) {
    const int b = NextByte();
    if (b < 0) break;
    more.push_back(b);
    sequence.push_back(static_cast<char>(b));
    if ((b & 0xC0) != 0x80) break;
  }
  const std::optional<std::uint32_t> decoded = DecodeUtf8Sequence(sequence);
  if (!decoded) {
    // Only the lead byte is spent; what followed it is read again on its own.
    for (auto it = more.rbegin(); it != more.rend(); ++it) pushedBack_.push_front(*it);
    return 0xFFFD;
  }
  std::uint32_t cp = *decoded;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    pendingLowSurrogate_ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return static_cast<std::int32_t>(0xD800 + (cp >> 10));
  }
  return static_cast<std::int32_t>(cp);
}

}  // namespace fw::sim
