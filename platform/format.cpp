// The message formatter.
#include "platform/format.h"

namespace fw {

namespace {

void AppendNumber(WideString& out, int64_t number) {
  // Digits from the right: the magnitude as unsigned, so the most negative value fits too.
  uint64_t magnitude =
      number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  WideChar digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<WideChar>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) out.push_back('-');
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

WideString Format(TextView format, const FormatArg* args, size_t count) {
  WideString out;
  out.reserve(format.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const WideChar c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    ++i;
    if (format[i] == '%') {
      out.push_back('%');
      continue;
    }
    size_t width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      width = width * 10 + static_cast<size_t>(format[i] - '0');
      if (width > 1000) width = 1000;
      ++i;
    }
    if (i >= format.size()) break;
    const WideChar conv = format[i];
    if (next >= count) continue;
    const FormatArg& arg = args[next++];
    WideString piece;
    if (conv == 'd' && arg.kind() == FormatArg::NUMBER) {
      AppendNumber(piece, arg.number());
    } else if (conv == 'c' && arg.kind() == FormatArg::NUMBER) {
      piece.push_back(static_cast<WideChar>(arg.number()));
    } else if (conv == 's' && arg.kind() == FormatArg::TEXT) {
      piece.assign(arg.text().data(), arg.text().size());
    } else {
      continue;
    }
    if (piece.size() < width) out.append(width - piece.size(), ' ');
    out.append(piece);
  }
  return out;
}

WideString Format(TextView format) { return Format(format, NULL, 0); }

WideString Format(TextView format, const FormatArg& a) { return Format(format, &a, 1); }

WideString Format(TextView format, const FormatArg& a, const FormatArg& b) {
  const FormatArg args[] = {a, b};
  return Format(format, args, 2);
}

WideString Format(TextView format, const FormatArg& a, const FormatArg& b, const FormatArg& c) {
  const FormatArg args[] = {a, b, c};
  return Format(format, args, 3);
}

void Print(Platform& platform, TextView format) { platform.ConsolePrint(Format(format)); }

void Print(Platform& platform, TextView format, const FormatArg& a) {
  platform.ConsolePrint(Format(format, a));
}

void Print(Platform& platform, TextView format, const FormatArg& a, const FormatArg& b) {
  platform.ConsolePrint(Format(format, a, b));
}

void Print(Platform& platform, TextView format, const FormatArg& a, const FormatArg& b,
           const FormatArg& c) {
  platform.ConsolePrint(Format(format, a, b, c));
}

}  // namespace fw
