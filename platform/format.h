// The message formatter: the printf subset the messages use (%s %d %c, widths, %%), typed.
#pragma once

#include "platform/platform.h"
#include "platform/portable.h"
#include "platform/wide_text.h"

namespace fw {

// One formatting argument: a number (for %d and %c) or a text (for %s). Values are only ever
// arguments: a "%" inside a value is printed as it stands.
class FormatArg {
 public:
  enum Kind { NUMBER, TEXT };

  FormatArg(int64_t v) : kind_(NUMBER), number_(v) {}                    // NOLINT
  FormatArg(int32_t v) : kind_(NUMBER), number_(v) {}                    // NOLINT
  FormatArg(uint32_t v) : kind_(NUMBER), number_(v) {}                   // NOLINT
  FormatArg(WideChar v) : kind_(NUMBER), number_(v) {}                   // NOLINT
  FormatArg(TextView v) : kind_(TEXT), number_(0), text_(v) {}           // NOLINT
  FormatArg(const WideChar* v) : kind_(TEXT), number_(0), text_(v) {}    // NOLINT
  FormatArg(const WideString& v) : kind_(TEXT), number_(0), text_(v) {}  // NOLINT

  Kind kind() const { return kind_; }
  int64_t number() const { return number_; }  // only for NUMBER
  TextView text() const { return text_; }     // only for TEXT

 private:
  Kind kind_;
  int64_t number_;
  TextView text_;
};

// Formats; a conversion without its argument, or with one of the wrong kind, prints nothing.
WideString Format(TextView format, const FormatArg* args, size_t count);
WideString Format(TextView format);
WideString Format(TextView format, const FormatArg& a);
WideString Format(TextView format, const FormatArg& a, const FormatArg& b);
WideString Format(TextView format, const FormatArg& a, const FormatArg& b, const FormatArg& c);

// Formats and prints as wide console text.
void Print(Platform& platform, TextView format);
void Print(Platform& platform, TextView format, const FormatArg& a);
void Print(Platform& platform, TextView format, const FormatArg& a, const FormatArg& b);
void Print(Platform& platform, TextView format, const FormatArg& a, const FormatArg& b,
           const FormatArg& c);

}  // namespace fw
