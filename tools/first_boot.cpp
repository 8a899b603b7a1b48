// Booting the image on a simulated device's chips.
#include "tools/first_boot.h"

#include "platform/host/text.h"
#include "target/device_identification.h"
#include "target/firmware_description.h"
#include "tools/payload_entries.h"

namespace fw::tools {
namespace {

constexpr std::u16string_view MODEL_VALUE = u"ModelName";

}  // namespace

FlashView DeviceFlashView(sim::SimPlatform& platform, std::span<const std::uint8_t> image) {
  const sim::NorGeometry& geometry = platform.state().geometry;
  FlashView view;
  view.chip1 = platform.chip(1);
  view.chip2 = platform.chip(2);
  view.sectorSize = geometry.sectorSize;
  view.blockSize = geometry.blockSize;
  view.image = image;
  return view;
}

ChipsReading ReadDeviceChips(sim::SimPlatform& platform, const PayloadStore& store,
                             bool withCrc32) {
  return ReadChips(DeviceFlashView(platform, PayloadImage(store)), withCrc32);
}

std::optional<std::string> BootPayloadImage(sim::SimPlatform& platform, const PayloadStore& store,
                                            bool chipsVerified) {
  if (!chipsVerified) return std::nullopt;

  const std::string_view description = PayloadDescriptionText(store);
  std::string line = "the device booted this payload's image";
  std::string set;
  const std::pair<std::string_view, std::u16string_view> values[] = {
      {DESCRIPTION_MODEL_KEY, MODEL_VALUE}, {DESCRIPTION_VERSION_KEY, VERSION_VALUE}};
  for (const auto& [key, name] : values) {
    const std::optional<std::string_view> value = PayloadDescriptionValue(description, key);
    if (!value) continue;
    // The description is 8-bit text, shown a byte to a character; the registry holds it so.
    const std::u16string text = Widen(*value);
    platform.registry().SetText(FIRMWARE_KEY, name, text);
    set += std::string(set.empty() ? "" : ", ") + "\"" + Utf16ToUtf8(name) + "\" \"" +
           Utf16ToUtf8(text) + "\"";
  }
  if (!set.empty()) line += ": " + set + " in the registry (" + Utf16ToUtf8(FIRMWARE_KEY) + ")";
  return line;
}

}  // namespace fw::tools
