// The firmware description: the model and version named in the description entry.
#include "target/firmware_description.h"

#include <string_view>

#include "platform/format.h"

namespace fw {
namespace {

// Prints the value one character at a time, each byte's value its character code.
void PrintKeyedValue(Platform& platform, const PayloadBytes& text, std::string_view key) {
  const std::string_view value = FindDescribedValue(
      std::string_view(reinterpret_cast<const char*>(text.data), text.length), key);
  for (const char c : value) {
    Print(platform, u"%c", static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
}

}  // namespace

std::string_view FindDescribedValue(std::string_view text, std::string_view key) {
  // Searched in place, in the entry's own bytes.
  if (text.size() <= key.size()) return {};
  const std::size_t lastStart = text.size() - key.size() - 1;
  for (std::size_t start = 0; start <= lastStart; ++start) {
    if (text.compare(start, key.size(), key) != 0) continue;
    const std::size_t from = start + key.size();
    const std::size_t quote = text.find('"', from);
    return text.substr(from,
                       quote == std::string_view::npos ? std::string_view::npos : quote - from);
  }
  return {};
}

void ShowFirmwareDescription(Platform& platform, const PayloadStore& store) {
  const std::optional<PayloadBytes> text =
      LoadPayloadEntry(platform, store, PAYLOAD_TYPE_FIRMWARE, FIRMWARE_DESCRIPTION_ID);
  if (!text) return;
  platform.ConsolePrint(std::u16string_view(u"The new firmware is "));
  PrintKeyedValue(platform, *text, DESCRIPTION_MODEL_KEY);
  platform.ConsolePrint(std::u16string_view(u" "));
  PrintKeyedValue(platform, *text, DESCRIPTION_VERSION_KEY);
  platform.ConsolePrint(std::u16string_view(u"\r\n\r\n"));
}

}  // namespace fw
