// The message formatter.
#include "platform/format.h"

#include <string>

namespace fw {

std::u16string Format(std::u16string_view format, std::initializer_list<FormatArg> args) {
  std::u16string out;
  out.reserve(format.size() + 16);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char16_t c = format[i];
    if (c != u'%' || i + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    ++i;
    if (format[i] == u'%') {
      out.push_back(u'%');
      continue;
    }
    std::size_t width = 0;
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
      width = width * 10 + (format[i] - u'0');
      if (width > 1000) width = 1000;
      ++i;
    }
    if (i >= format.size()) break;
    const char16_t conv = format[i];
    std::u16string piece;
    const FormatArg* arg = next != args.end() ? next++ : nullptr;
    if (arg == nullptr) continue;
    const auto* number = std::get_if<std::int64_t>(&arg->value());
    const auto* text = std::get_if<std::u16string_view>(&arg->value());
    if (conv == u'd' && number != nullptr) {
      for (char ch : std::to_string(*number)) piece.push_back(static_cast<char16_t>(ch));
    } else if (conv == u'c' && number != nullptr) {
      piece.push_back(static_cast<char16_t>(*number));
    } else if (conv == u's' && text != nullptr) {
      piece.assign(*text);
    } else {
      continue;
    }
    if (piece.size() < width) out.append(width - piece.size(), u' ');
    out.append(piece);
  }
  return out;
}

}  // namespace fw
