// The firmware description: the model and version named in the description entry.
#include "target/firmware_description.h"

#include <string_view>

#include "platform/format.h"

namespace fw {
namespace {

// Prints the key's value, a byte to a character.
void PrintKeyedValue(Platform& platform, const PayloadBytes& bytes, std::string_view key) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data), bytes.length);
  const std::optional<std::string_view> value = DescriptionValue(text, key);
  if (!value) return;
  for (const char c : *value) {
    Print(platform, u"%c", static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
}

}  // namespace

std::optional<std::string_view> DescriptionValue(std::string_view text, std::string_view key) {
  if (text.size() <= key.size()) return std::nullopt;
  const std::size_t start = text.substr(0, text.size() - 1).find(key);
  if (start == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(start + key.size());
  return rest.substr(0, rest.find('"'));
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
