// The REGEDIT4 writer: a key tree as registry.reg text that reads back byte for byte the same.
#include "platform/sim/regedit_writer.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/bytes.h"
#include "platform/host/text.h"

namespace fw::sim {
namespace {

// regedit keeps hex lines within 80 columns.
constexpr std::size_t HEX_LINE_WIDTH = 80;

// Text that a quoted string keeps exactly: terminated UTF-16 with no zero, line break or unpaired
// surrogate before the terminator. Anything else is saved as hex(1).
bool SavesAsText(const std::vector<std::uint8_t>& data) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  const std::size_t chars = data.size() / 2 - 1;
  if (CharAt(data, chars) != 0) return false;
  for (std::size_t i = 0; i < chars; ++i) {
    const char16_t c = CharAt(data, i);
    if (c == 0 || c == u'\r' || c == u'\n') return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= chars) return false;
      const char16_t low = CharAt(data, i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

void AppendHexByte(std::string& out, std::uint8_t byte) {
  out.push_back(HEX_DIGITS[byte >> 4]);
  out.push_back(HEX_DIGITS[byte & 0xF]);
}

void AppendValue(std::string& out, const RegistryValue& value) {
  const std::size_t lineStart = out.size();
  if (value.name.empty()) {
    out += '@';
  } else {
    out += '"';
    AppendEscaped(out, Utf16ToUtf8(value.name));
    out += '"';
  }
  out += '=';
  const std::vector<std::uint8_t>& data = value.data;
  if (value.type == REG_TYPE_TEXT && SavesAsText(data)) {
    std::u16string text(data.size() / 2 - 1, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = CharAt(data, i);
    out += '"';
    AppendEscaped(out, Utf16ToUtf8(text));
    out += "\"\n";
    return;
  }
  if (value.type == REG_TYPE_NUMBER && data.size() == 4) {
    out += "dword:";
    for (int i = 3; i >= 0; --i) AppendHexByte(out, data[static_cast<std::size_t>(i)]);
    out += '\n';
    return;
  }
  if (value.type == REG_TYPE_BINARY) {
    out += "hex:";
  } else {
    char type[16];
    std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value.type));
    out += type;
  }
  std::size_t column = out.size() - lineStart;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const bool more = i + 1 < data.size();
    // Room for "xx," and the continuation backslash.
    if (i > 0 && column + 3 + 1 > HEX_LINE_WIDTH) {
      out += "\\\n  ";
      column = 2;
    }
    AppendHexByte(out, data[i]);
    column += 2;
    if (more) {
      out += ',';
      ++column;
    }
  }
  out += '\n';
}

void AppendValues(std::string& out, const RegistryKeyNode& node) {
  for (const RegistryValue& value : node.values) AppendValue(out, value);
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
}

std::string RegeditString(std::string_view utf8) {
  std::string out = "\"";
  AppendEscaped(out, utf8);
  return out + "\"";
}

std::string WriteRegedit4(const RegistryKeyNode& root) {
  std::string out(REGEDIT_HEADER);
  out += "\n\n";
  std::string path(ROOT_KEY_NAME);
  if (!root.values.empty()) {
    out += '[' + path + "]\n";
    AppendValues(out, root);
    out += '\n';
  }
  // Depth first without recursion, so any nesting saves.
  struct Frame {
    const RegistryKeyNode* node;
    std::size_t next;
    std::size_t pathSize;
  };
  std::vector<Frame> stack{{&root, 0, path.size()}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.node->subkeys.size()) {
      stack.pop_back();
      continue;
    }
    const RegistryKeyNode& child = *frame.node->subkeys[frame.next++];
    path.resize(frame.pathSize);
    path += '\\';
    path += Utf16ToUtf8(child.name);
    out += '[';
    out += path;
    out += "]\n";
    AppendValues(out, child);
    out += '\n';
    stack.push_back({&child, 0, path.size()});
  }
  return out;
}
}  // namespace fw::sim
