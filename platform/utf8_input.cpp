// UTF-8 console input decoded one UTF-16 unit at a time.
#include "platform/utf8_input.h"

#include <string>

#include "platform/utf8.h"

namespace fw {

int Utf8Input::NextByte(ByteReader readByte, void* context) {
  if (!pushedBack_.empty()) {
    const int b = pushedBack_.front();
    pushedBack_.pop_front();
    return b;
  }
  return readByte(context);
}

int32_t Utf8Input::ReadUnit(ByteReader readByte, void* context) {
  if (pendingLow_ != 0) {
    const WideChar low = pendingLow_;
    pendingLow_ = 0;
    return low;
  }
  const int b0 = NextByte(readByte, context);
  if (b0 < 0) return -1;
  const size_t length = Utf8SequenceLength(static_cast<unsigned char>(b0));
  if (length == 0) return 0xFFFD;
  std::string sequence(1, static_cast<char>(b0));
  while (sequence.size() < length) {
    const int b = NextByte(readByte, context);
    if (b < 0) break;
    sequence.push_back(static_cast<char>(b));
    if ((b & 0xC0) != 0x80) break;
  }
  uint32_t cp = 0;
  if (!DecodeUtf8Sequence(sequence.data(), sequence.size(), &cp)) {
    // Only the lead byte is spent; what followed it is read again on its own.
    for (size_t k = sequence.size(); k > 1; --k) {
      pushedBack_.push_front(static_cast<unsigned char>(sequence[k - 1]));
    }
    return 0xFFFD;
  }
  if (cp >= 0x10000) {
    cp -= 0x10000;
    pendingLow_ = static_cast<WideChar>(0xDC00 + (cp & 0x3FF));
    return static_cast<int32_t>(0xD800 + (cp >> 10));
  }
  return static_cast<int32_t>(cp);
}

}  // namespace fw
