// A small JSON writer: objects and arrays built in order, every string escaped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw::tools {

// value as a JSON string literal, quotes included. Quotes, backslashes and control characters
// are escaped (\" \\ \n \r \t, the rest as \u00XX); each byte that is not part of valid UTF-8
// (a stray continuation, a truncated or overlong sequence, a surrogate, past U+10FFFF) becomes
// \ufffd, so the result is always valid JSON whatever the bytes.
std::string JsonString(std::string_view value);

// One JSON object or array, its members appended in order. Nested values are handed in as the
// text of a finished JsonValue.
class JsonValue {
 public:
  static JsonValue Object() { return JsonValue('{', '}'); }
  static JsonValue Array() { return JsonValue('[', ']'); }

  // Object members (the key escaped as any string).
  JsonValue& Text(std::string_view key, std::string_view value);
  JsonValue& TextOrNull(std::string_view key,
                        const std::optional<std::string>& value);  // null: none
  JsonValue& Number(std::string_view key, std::int64_t value);
  JsonValue& Bool(std::string_view key, bool value);
  JsonValue& Null(std::string_view key);
  JsonValue& Nested(std::string_view key, const JsonValue& value);
  // Array elements.
  JsonValue& Append(const JsonValue& value);
  JsonValue& Append(std::string_view text);

  // The finished text, on one line.
  std::string str() const { return text_ + close_; }

 private:
  JsonValue(char open, char close) : text_(1, open), close_(close) {}
  void Key(std::string_view key);
  void Separate();

  std::string text_;
  char close_;
  bool empty_ = true;
};

}  // namespace fw::tools
