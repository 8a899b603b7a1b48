// Booting the image on a simulated device's chips.
#include "tools/first_boot.h"

#include "device/device_identification.h"
#include "platform/host/text.h"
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

std::optional<std::string> BootImage(sim::SimPlatform& platform, const ChipsVerdict& verdict) {
  if (!verdict.image) return std::nullopt;
  const sim::InstalledImage& image = *verdict.image;
  std::string line =
      "the device booted " +
      (verdict.payloadsImage ? std::string("this payload's image") : InstalledImageText(image));
  std::string set;
  const std::pair<const std::optional<std::string>&, std::u16string_view> values[] = {
      {image.model, MODEL_VALUE}, {image.version, VERSION_VALUE}};
  for (const auto& [value, name] : values) {
    if (!value) continue;
    // The record holds the description's bytes a byte to a character, as the registry does.
    const std::u16string text = Utf8ToUtf16(*value);
    platform.registry().SetText(FIRMWARE_KEY, name, text);
    set += std::string(set.empty() ? "" : ", ") + "\"" + Utf16ToUtf8(name) + "\" \"" +
           EscapeForMessage(*value) + "\"";
  }
  if (!set.empty()) line += ": " + set + " in the registry (" + Utf16ToUtf8(FIRMWARE_KEY) + ")";
  return line;
}

}  // namespace fw::tools
