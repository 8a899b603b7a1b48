// Console input as UTF-16 units, decoded from a stream of UTF-8 bytes.
#pragma once

#include <deque>

#include "platform/portable.h"
#include "platform/wide_text.h"

namespace fw {

// Gives the stream's next byte (0 to 255), or -1 at its end; context is the reader's own.
typedef int (*ByteReader)(void* context);

class Utf8Input {
 public:
  Utf8Input() : pendingLow_(0) {}

  // The next UTF-16 unit, or -1 at the end of input. A byte that starts no well-formed sequence
  // reads as U+FFFD and only it is spent; a character beyond U+FFFF comes as its two surrogates.
  int32_t ReadUnit(ByteReader readByte, void* context);

 private:
  int NextByte(ByteReader readByte, void* context);

  std::deque<int> pushedBack_;  // bytes read ahead that are read again
  WideChar pendingLow_;         // the second half of a surrogate pair
};

}  // namespace fw
