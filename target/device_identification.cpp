// Device identification: the model from the SNMP object identifier, the release from "Version".
#include "target/device_identification.h"

#include <algorithm>
#include <cstring>

#include "platform/format.h"
#include "platform/wide_text.h"

namespace fw {
namespace {

constexpr std::u16string_view SNMP_AGENT_KEY =
    u"SYSTEM\\CurrentControlSet\\Services\\SNMP\\RFC1156Agent";
constexpr std::u16string_view SYSTEM_OBJECT_ID_VALUE = u"SysObjectID";
// Offering 260 bytes reads a text of up to 129 characters with its terminator; a longer one
// does not fit and counts as missing.
constexpr std::uint32_t READ_CAPACITY_BYTES = 260;

void ReadIdentificationValue(Platform& platform, std::u16string_view keyPath,
                             std::u16string_view valueName, char16_t* buffer) {
  RegKey key = 0;
  if (platform.OpenRegistryKey(ROOT_LOCAL_MACHINE, keyPath, &key) != REG_SUCCESS) return;
  std::uint8_t local[READ_CAPACITY_BYTES] = {};
  std::uint32_t byteCount = READ_CAPACITY_BYTES;
  // The value's type is not looked at: whatever bytes it holds are taken as text.
  if (platform.QueryRegistryValue(key, valueName, nullptr, local, &byteCount) == REG_SUCCESS) {
    std::memcpy(buffer, local, std::min(byteCount, READ_CAPACITY_BYTES));
  }
  platform.CloseRegistryKey(key);
}

}  // namespace

void ReadSystemObjectId(Platform& platform, char16_t* buffer) {
  ReadIdentificationValue(platform, SNMP_AGENT_KEY, SYSTEM_OBJECT_ID_VALUE, buffer);
}

void ReadInstalledVersion(Platform& platform, char16_t* buffer) {
  ReadIdentificationValue(platform, FIRMWARE_KEY, VERSION_VALUE, buffer);
}

bool IdentifyDevice(Platform& platform, bool& legacyFirmware) {
  char16_t buffer[IDENTIFICATION_BUFFER_CHARS] = {};
  ReadSystemObjectId(platform, buffer);
  // Printed before the comparison, so that a device of another model shows its own identifier.
  Print(platform, u"%s\n", TerminatedText(buffer, IDENTIFICATION_BUFFER_CHARS));
  // An object identifier is a path of numbers: this model is the identifier itself or one below
  // it ("...2640.3"), never one that merely starts with the same characters ("...26401"). A
  // shorter text fails on its terminator.
  if (!std::equal(EXPECTED_SYSTEM_OBJECT_ID.begin(), EXPECTED_SYSTEM_OBJECT_ID.end(), buffer)) {
    return false;
  }
  const char16_t after = buffer[EXPECTED_SYSTEM_OBJECT_ID.size()];
  if (after != u'\0' && after != u'.') return false;

  std::fill(std::begin(buffer), std::end(buffer), u'\0');
  ReadInstalledVersion(platform, buffer);
  if (std::equal(FIRST_RELEASE_PREFIX.begin(), FIRST_RELEASE_PREFIX.end(), buffer)) {
    legacyFirmware = true;
  }
  Print(platform, u"Current Version is %s\n", TerminatedText(buffer, IDENTIFICATION_BUFFER_CHARS));
  return true;
}

}  // namespace fw
