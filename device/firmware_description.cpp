// The firmware description: the model and version named in the description entry.
#include "device/firmware_description.h"

#include <algorithm>

#include "platform/format.h"

namespace fw {
namespace {

// Prints the key's value, a byte to a character.
void PrintKeyedValue(Platform& platform, const PayloadBytes& bytes, ByteTextView key) {
  const ByteTextView text(reinterpret_cast<const char*>(bytes.data), bytes.length);
  ByteTextView value;
  if (!DescriptionValue(text, key, &value)) return;
  for (size_t i = 0; i < value.size(); ++i) {
    Print(platform, FW_TEXT("%c"), static_cast<WideChar>(static_cast<unsigned char>(value[i])));
  }
}

}  // namespace

bool DescriptionValue(ByteTextView text, ByteTextView key, ByteTextView* value) {
  if (text.size() <= key.size()) return false;
  // Searched for in all but the last byte, so that at least one byte follows a key found.
  const char* last = text.end() - 1;
  const char* found = std::search(text.begin(), last, key.begin(), key.end());
  if (found == last) return false;
  const char* rest = found + key.size();
  *value = ByteTextView(rest, static_cast<size_t>(std::find(rest, text.end(), '"') - rest));
  return true;
}

void ShowFirmwareDescription(Platform& platform, const PayloadStore& store) {
  PayloadBytes text;
  if (!LoadPayloadEntry(platform, store, PAYLOAD_TYPE_FIRMWARE, FIRMWARE_DESCRIPTION_ID, &text)) {
    return;
  }
  platform.ConsolePrint(FW_TEXT("The new firmware is "));
  PrintKeyedValue(platform, text, DESCRIPTION_MODEL_KEY);
  platform.ConsolePrint(FW_TEXT(" "));
  PrintKeyedValue(platform, text, DESCRIPTION_VERSION_KEY);
  platform.ConsolePrint(FW_TEXT("\r\n\r\n"));
}

}  // namespace fw
