// The message formatter: the printf subset the messages use (%s %d %c, widths, %%), typed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "platform/platform.h"

namespace fw {

// One formatting argument: a number (for %d and %c) or a text (for %s). Values are only ever
// arguments: a "%" inside a value is printed as it stands.
class FormatArg {
 public:
  FormatArg(std::int64_t v) : value_(v) {}                                // NOLINT
  FormatArg(std::int32_t v) : value_(std::int64_t{v}) {}                  // NOLINT
  FormatArg(std::uint32_t v) : value_(std::int64_t{v}) {}                 // NOLINT
  FormatArg(char16_t v) : value_(std::int64_t{v}) {}                      // NOLINT
  FormatArg(std::u16string_view v) : value_(v) {}                         // NOLINT
  FormatArg(const char16_t* v) : value_(std::u16string_view(v)) {}        // NOLINT
  FormatArg(const std::u16string& v) : value_(std::u16string_view(v)) {}  // NOLINT

  const std::variant<std::int64_t, std::u16string_view>& value() const { return value_; }

 private:
  std::variant<std::int64_t, std::u16string_view> value_;
};

// Formats; a conversion without its argument, or with one of the wrong kind, prints nothing.
std::u16string Format(std::u16string_view format, std::initializer_list<FormatArg> args);

// Formats and prints as wide console text.
template <typename... Args>
void Print(Platform& platform, std::u16string_view format, const Args&... args) {
  platform.ConsolePrint(std::u16string_view(Format(format, {FormatArg(args)...})));
}

}  // namespace fw
