// The wide text view, comparisons and buffers the stages use.
#include "platform/wide_text.h"

#include <string.h>

namespace fw {

size_t TextView::LengthOf(const WideChar* text) {
  size_t n = 0;
  if (text != NULL) {
    while (text[n] != 0) ++n;
  }
  return n;
}

TextView TextView::substr(size_t start, size_t count) const {
  if (start > size_) start = size_;
  if (count > size_ - start) count = size_ - start;
  return TextView(data_ + start, count);
}

bool TextView::Equal(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

ByteTextView::ByteTextView(const char* text)
    : data_(text), size_(text != NULL ? strlen(text) : 0) {}

WideChar FoldCase(WideChar c) {
  if (c >= 'a' && c <= 'z') return static_cast<WideChar>(c - 0x20);
  // Latin-1 lower-case letters, but the division sign and y with diaeresis.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WideChar>(c - 0x20);
  return c;
}

bool EqualsIgnoreCase(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

TextView TerminatedText(const WideChar* buffer, size_t capacity) {
  size_t n = 0;
  while (n < capacity && buffer[n] != 0) ++n;
  return TextView(buffer, n);
}

}  // namespace fw
