// Text conversions for the host side: UTF-8, Latin-1, UTF-16LE bytes and message escaping.
#include "platform/host/text.h"

#include "platform/bytes.h"

namespace fw {

std::u16string Widen(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  for (const char c : ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::uint32_t> DecodeUtf8Sequence(std::string_view sequence) {
  std::uint32_t cp = 0;
  if (!DecodeUtf8Sequence(sequence.data(), sequence.size(), &cp)) return std::nullopt;
  return cp;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t len = Utf8SequenceLength(static_cast<unsigned char>(text[i]));
    const std::optional<std::uint32_t> decoded =
        len != 0 && i + len <= text.size() ? DecodeUtf8Sequence(text.substr(i, len)) : std::nullopt;
    if (!decoded) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    std::uint32_t cp = *decoded;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string EscapeForMessage(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = Utf8SequenceLength(byte);
    if (length != 0 && (i + length > text.size() || !DecodeUtf8Sequence(text.substr(i, length)))) {
      length = 0;
    }
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += HEX_DIGITS[byte >> 4];
      out += HEX_DIGITS[byte & 0xF];
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

bool HasLoneSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      ++i;  // a pair: one character
    } else if (c >= 0xD800 && c < 0xE000) {
      return true;
    }
  }
  return false;
}

std::vector<std::uint8_t> Utf16Le(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

}  // namespace fw
