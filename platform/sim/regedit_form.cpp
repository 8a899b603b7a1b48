// Decoding and encoding the forms of registry.reg.
#include "platform/sim/regedit_form.h"

#include "platform/host/text.h"
#include "platform/sim/registry_node.h"

namespace fw::sim {
namespace {

constexpr std::string_view UTF16LE_BOM = "\xFF\xFE";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

}  // namespace

Expected<std::string> DecodeRegedit(std::string_view bytes, RegeditForm* form) {
  RegeditForm found;
  std::string text;
  if (bytes.substr(0, UTF16LE_BOM.size()) == UTF16LE_BOM) {
    bytes.remove_prefix(UTF16LE_BOM.size());
    if (bytes.size() % 2 != 0) return Unexpected("UTF-16 text ends in the middle of a character");
    std::u16string wide(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
      wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    found.utf16 = true;
    text = Utf16ToUtf8(wide);
  } else {
    text = bytes;
  }
  std::string_view first(text);
  if (first.substr(0, UTF8_BOM.size()) == UTF8_BOM) first.remove_prefix(UTF8_BOM.size());
  const std::size_t newline = first.find('\n');
  found.crlf = newline != std::string_view::npos && newline > 0 && first[newline - 1] == '\r';
  found.version5 = first.substr(0, REGEDIT5_HEADER.size()) == REGEDIT5_HEADER;
  if (form != nullptr) *form = found;
  return text;
}

std::string EncodeRegedit(std::string_view regedit4, const RegeditForm& form) {
  std::string text;
  if (form.version5 && regedit4.substr(0, REGEDIT_HEADER.size()) == REGEDIT_HEADER) {
    text = std::string(REGEDIT5_HEADER);
    regedit4.remove_prefix(REGEDIT_HEADER.size());
  }
  for (const char c : regedit4) {
    if (c == '\n' && form.crlf) text += '\r';
    text += c;
  }
  if (!form.utf16) return text;
  std::string bytes(UTF16LE_BOM);
  for (const std::uint8_t b : Utf16Le(Utf8ToUtf16(text))) bytes += static_cast<char>(b);
  return bytes;
}

}  // namespace fw::sim
