// Console input as UTF-16 units, decoded from a stream of UTF-8 bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

namespace fw {

class Utf8Input {
 public:
  // The next UTF-16 unit, or -1 at the end of input. readByte gives the stream's next byte, or
  // -1 at its end. A byte that starts no well-formed sequence reads as U+FFFD and only it is
  // spent; a character beyond U+FFFF comes as its two surrogates.
  std::int32_t ReadUnit(const std::function<int()>& readByte);

 private:
  int NextByte(const std::function<int()>& readByte);

  std::deque<int> pushedBack_;  // bytes read ahead that are read again
  char16_t pendingLow_ = 0;     // the second half of a surrogate pair
};

}  // namespace fw
