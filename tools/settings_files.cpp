// Checking and decoding the settings files against the formats the new firmware reads.
#include "tools/settings_files.h"

#include <algorithm>

#include "platform/host/text.h"

namespace fw::tools {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::string InLine(std::size_t line) { return " in line " + std::to_string(line); }

}  // namespace

Expected<std::vector<std::u16string>> SplitSettingsText(std::span<const std::uint8_t> bytes) {
  // Every good text but the empty one holds a zero byte, its last line feed's high byte: bytes
  // without one are 8-bit text, whose line feeds would otherwise be reported as missing.
  if (!bytes.empty() && std::ranges::find(bytes, std::uint8_t{0}) == bytes.end()) {
    return Unexpected("8-bit text (UTF-8 or ASCII), not the UTF-16LE the new firmware reads");
  }
  if (bytes.size() % 2 != 0) {
    return Unexpected("an odd byte count (" + std::to_string(bytes.size()) + " bytes), not UTF-16");
  }
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  // Either order of the mark: a big-endian one reads as U+FFFE here.
  if (!text.empty() && (text[0] == 0xFEFF || text[0] == 0xFFFE)) {
    return Unexpected("it begins with a byte-order mark");
  }

  std::vector<std::u16string> lines;
  std::u16string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const std::size_t number = lines.size() + 1;
    if (c == u'\n') {
      lines.push_back(std::move(line));
      line.clear();
      continue;
    }
    if (c == u'\r') {
      return Unexpected("a carriage return" + InLine(number));
    }
    if (c == 0) {
      return Unexpected("a zero character" + InLine(number));
    }
    if (IsLowSurrogate(c) ||
        (IsHighSurrogate(c) && (i + 1 == text.size() || !IsLowSurrogate(text[i + 1])))) {
      return Unexpected("invalid UTF-16 (an unpaired surrogate)" + InLine(number));
    }
    line.push_back(c);
    if (IsHighSurrogate(c)) line.push_back(text[++i]);
  }
  if (!line.empty()) {
    return Unexpected("line " + std::to_string(lines.size() + 1) + " does not end in a line feed");
  }
  return lines;
}

Expected<void> CheckLanLines(std::uint32_t interfaceNumber,
                             const std::vector<std::u16string>& lines) {
  const bool defaultOfLan1 = interfaceNumber == 1 && lines.size() == 1 && lines[0] == u"Y";
  if (defaultOfLan1) return {};
  if (lines.size() != LAN_LINE_LABELS.size()) {
    std::string reason = std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines") +
                         ", not " + std::to_string(LAN_LINE_LABELS.size());
    if (interfaceNumber == 1) reason += " (or the single line Y)";
    return Unexpected(std::move(reason));
  }
  if (lines[0] != u"Y" && lines[0] != u"N") {
    return Unexpected("line 1 (DHCP) is \"" + Utf16ToUtf8(lines[0]) + "\", not Y or N");
  }
  if (lines[0] == u"Y") {
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (!lines[i].empty()) {
        return Unexpected("DHCP is on (Y) but line " + std::to_string(i + 1) + " (" +
                          std::string(LAN_LINE_LABELS[i]) + ") is not empty");
      }
    }
  }
  return {};
}

}  // namespace fw::tools
