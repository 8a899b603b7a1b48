// Writing JSON text with every string escaped.
#include "tools/json_writer.h"

#include <array>

namespace fw::tools {
namespace {

// The length of the valid UTF-8 sequence at the start of bytes, or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;  // a continuation byte, or a lead byte no valid sequence has
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and points past the last one are not UTF-8.
  constexpr std::array<std::uint32_t, 5> SMALLEST = {0, 0, 0x80, 0x800, 0x10000};
  if (point < SMALLEST[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
    return 0;
  }
  return length;
}

}  // namespace

std::string JsonString(std::string_view value) {
  std::string out = "\"";
  constexpr std::string_view HEX = "0123456789abcdef";
  std::size_t i = 0;
  while (i < value.size()) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    const std::size_t length = Utf8SequenceLength(value.substr(i));
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(value.substr(i, length));
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      // DEL is legal JSON, but escaped it cannot disturb a terminal that shows the report.
      out += "\\u00";
      out += HEX[c >> 4];
      out += HEX[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
    i += length;
  }
  out += '"';
  return out;
}

void JsonValue::Separate() {
  if (!empty_) text_ += ',';
  empty_ = false;
}

void JsonValue::Key(std::string_view key) {
  Separate();
  text_ += JsonString(key);
  text_ += ':';
}

JsonValue& JsonValue::Text(std::string_view key, std::string_view value) {
  Key(key);
  text_ += JsonString(value);
  return *this;
}

JsonValue& JsonValue::TextOrNull(std::string_view key, const std::optional<std::string>& value) {
  Key(key);
  text_ += value ? JsonString(*value) : "null";
  return *this;
}

JsonValue& JsonValue::Number(std::string_view key, std::int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonValue& JsonValue::Bool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonValue& JsonValue::Null(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}

JsonValue& JsonValue::Nested(std::string_view key, const JsonValue& value) {
  Key(key);
  text_ += value.str();
  return *this;
}

JsonValue& JsonValue::Append(const JsonValue& value) {
  Separate();
  text_ += value.str();
  return *this;
}

JsonValue& JsonValue::Append(std::string_view text) {
  Separate();
  text_ += JsonString(text);
  return *this;
}

}  // namespace fw::tools
