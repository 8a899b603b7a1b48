// Wide (UTF-16) text as the device's names and registry values hold it: one code-unit type, one
// literal macro, a text view, and the comparisons and buffers the stages use.
#pragma once

#include <string>

#include "platform/portable.h"

#if __cplusplus >= 201703L
#include <string_view>
#endif

namespace fw {

// The platform's own wide character where there is one (16 bits on Windows and on the device),
// the standard's UTF-16 unit elsewhere.
#if defined(_WIN32) || defined(_WIN32_WCE)
typedef wchar_t WideChar;
#define FW_TEXT(literal) L##literal
#else
typedef char16_t WideChar;
#define FW_TEXT(literal) u##literal
#endif
FW_STATIC_ASSERT(sizeof(WideChar) == 2, "wide text is UTF-16");

typedef std::basic_string<WideChar> WideString;

// Wide text by pointer and length; the text belongs to whoever made it and must outlive the
// view. Built implicitly from literals and strings, so that callers pass them as they are.
class TextView {
 public:
  typedef const WideChar* const_iterator;

  TextView() : data_(NULL), size_(0) {}  // NOLINT(modernize-use-nullptr): C++03
  TextView(const WideChar* text) : data_(text), size_(LengthOf(text)) {}  // NOLINT
  TextView(const WideChar* text, size_t length) : data_(text), size_(length) {}
  TextView(const WideString& text) : data_(text.data()), size_(text.size()) {}  // NOLINT
#if __cplusplus >= 201703L
  TextView(std::basic_string_view<WideChar> text)  // NOLINT
      : data_(text.data()), size_(text.size()) {}
  operator std::basic_string_view<WideChar>() const {  // NOLINT
    return std::basic_string_view<WideChar>(data_, size_);
  }
#endif

  const WideChar* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  WideChar operator[](size_t i) const { return data_[i]; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  // The characters from start on, at most count of them.
  TextView substr(size_t start, size_t count = static_cast<size_t>(-1)) const;
  WideString str() const { return WideString(data_, size_); }

  // Friends defined here, so that only a comparison with a view finds them. The exact matches
  // for literals, strings and the standard's view keep the host's second conversion (to the
  // standard's view) from making a comparison ambiguous; C++20 takes them in either order.
  friend bool operator==(TextView a, TextView b) { return Equal(a, b); }
  friend bool operator!=(TextView a, TextView b) { return !Equal(a, b); }
  friend bool operator==(TextView a, const WideChar* b) { return Equal(a, TextView(b)); }
  friend bool operator==(TextView a, const WideString& b) { return Equal(a, TextView(b)); }
#if __cplusplus >= 201703L
  friend bool operator==(TextView a, std::basic_string_view<WideChar> b) {
    return Equal(a, TextView(b));
  }
#endif

 private:
  static size_t LengthOf(const WideChar* text);
  static bool Equal(TextView a, TextView b);

  const WideChar* data_;
  size_t size_;
};

// 8-bit text by pointer and length, as TextView is for wide text.
class ByteTextView {
 public:
  ByteTextView() : data_(NULL), size_(0) {}  // NOLINT(modernize-use-nullptr): C++03
  ByteTextView(const char* text);            // NOLINT
  ByteTextView(const char* text, size_t length) : data_(text), size_(length) {}
  ByteTextView(const std::string& text) : data_(text.data()), size_(text.size()) {}  // NOLINT
#if __cplusplus >= 201703L
  ByteTextView(std::string_view text) : data_(text.data()), size_(text.size()) {}  // NOLINT
  operator std::string_view() const { return std::string_view(data_, size_); }     // NOLINT
#endif

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return data_[i]; }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }

 private:
  const char* data_;
  size_t size_;
};

// Compares without regard to case, as the platform does for names (ASCII and Latin-1 letters).
bool EqualsIgnoreCase(TextView a, TextView b);
WideChar FoldCase(WideChar c);
// The text up to the first zero character of a buffer of at most capacity characters.
TextView TerminatedText(const WideChar* buffer, size_t capacity);

}  // namespace fw
