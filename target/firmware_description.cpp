// The firmware description: the model and version named in the description entry.
#include "target/firmware_description.h"

#include <cstring>
#include <string_view>

#include "platform/format.h"

namespace fw {
namespace {

constexpr std::string_view MODEL_KEY = "\"ModelName\"=\"";
constexpr std::string_view VERSION_KEY = "\"Version\"=\"";

// Prints the bytes after the first occurrence of key, up to the next double quote or the end of
// the text. A key needs at least one byte after it to count as found.
void PrintKeyedValue(Platform& platform, const PayloadBytes& text, std::string_view key) {
  if (text.length <= key.size()) return;
  const std::uint32_t lastStart = text.length - static_cast<std::uint32_t>(key.size()) - 1;
  for (std::uint32_t start = 0; start <= lastStart; ++start) {
    if (std::memcmp(text.data + start, key.data(), key.size()) != 0) continue;
    for (std::uint32_t i = start + static_cast<std::uint32_t>(key.size());
         i < text.length && text.data[i] != '"'; ++i) {
      Print(platform, u"%c", static_cast<char16_t>(text.data[i]));
    }
    return;
  }
}

}  // namespace

void ShowFirmwareDescription(Platform& platform, const PayloadStore& store) {
  const std::optional<PayloadBytes> text =
      LoadPayloadEntry(platform, store, PAYLOAD_TYPE_FIRMWARE, FIRMWARE_DESCRIPTION_ID);
  if (!text) return;
  platform.ConsolePrint(std::u16string_view(u"The new firmware is "));
  PrintKeyedValue(platform, *text, MODEL_KEY);
  platform.ConsolePrint(std::u16string_view(u" "));
  PrintKeyedValue(platform, *text, VERSION_KEY);
  platform.ConsolePrint(std::u16string_view(u"\r\n\r\n"));
}

}  // namespace fw
