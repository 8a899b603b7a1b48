// Reading the registry values that name a device's model and release.
#include "tools/device_values.h"

#include <string_view>

#include "device/device_identification.h"
#include "platform/host/text.h"

namespace fw::tools {
namespace {

constexpr std::u16string_view SNMP_KEY = u"SYSTEM\\CurrentControlSet\\Services\\SNMP\\RFC1156Agent";

std::optional<std::string> RegistryText(sim::SimPlatform& platform, std::u16string_view key,
                                        std::u16string_view name) {
  const std::optional<std::u16string> text = platform.registry().GetText(key, name);
  if (!text) return std::nullopt;
  return Utf16ToUtf8(*text);
}

}  // namespace

std::optional<std::string> SysObjectIdOf(sim::SimPlatform& platform) {
  return RegistryText(platform, SNMP_KEY, u"SysObjectID");
}

std::optional<std::string> ModelNameOf(sim::SimPlatform& platform) {
  return RegistryText(platform, FIRMWARE_KEY, u"ModelName");
}

std::optional<std::string> RegistryVersionOf(sim::SimPlatform& platform) {
  return RegistryText(platform, FIRMWARE_KEY, VERSION_VALUE);
}

}  // namespace fw::tools
