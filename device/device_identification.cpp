// Device identification: the model from the SNMP object identifier, the release from "Version".
#include "device/device_identification.h"

#include <algorithm>
#include <cstring>

#include "platform/format.h"
#include "platform/wide_text.h"

namespace fw {
namespace {

const WideChar SNMP_AGENT_KEY[] =
    FW_TEXT("SYSTEM\\CurrentControlSet\\Services\\SNMP\\RFC1156Agent");
const WideChar SYSTEM_OBJECT_ID_VALUE[] = FW_TEXT("SysObjectID");
// Offering 260 bytes reads a text of up to 129 characters with its terminator; a longer one
// does not fit and counts as missing.
const uint32_t READ_CAPACITY_BYTES = 260;

void ReadIdentificationValue(Platform& platform, TextView keyPath, TextView valueName,
                             WideChar* buffer) {
  RegKey key = 0;
  if (platform.OpenRegistryKey(ROOT_LOCAL_MACHINE, keyPath, &key) != REG_SUCCESS) return;
  uint8_t local[READ_CAPACITY_BYTES] = {};
  uint32_t byteCount = READ_CAPACITY_BYTES;
  // The value's type is not looked at: whatever bytes it holds are taken as text.
  if (platform.QueryRegistryValue(key, valueName, NULL, local, &byteCount) == REG_SUCCESS) {
    std::memcpy(buffer, local, std::min(byteCount, READ_CAPACITY_BYTES));
  }
  platform.CloseRegistryKey(key);
}

}  // namespace

void ReadSystemObjectId(Platform& platform, WideChar* buffer) {
  ReadIdentificationValue(platform, SNMP_AGENT_KEY, SYSTEM_OBJECT_ID_VALUE, buffer);
}

void ReadInstalledVersion(Platform& platform, WideChar* buffer) {
  ReadIdentificationValue(platform, FIRMWARE_KEY, VERSION_VALUE, buffer);
}

bool IdentifyDevice(Platform& platform, bool& legacyFirmware) {
  WideChar buffer[IDENTIFICATION_BUFFER_CHARS] = {};
  ReadSystemObjectId(platform, buffer);
  // Printed before the comparison, so that a device of another model shows its own identifier.
  Print(platform, FW_TEXT("%s\n"), TerminatedText(buffer, IDENTIFICATION_BUFFER_CHARS));
  // An object identifier is a path of numbers: this model is the identifier itself or one below
  // it ("...2640.3"), never one that merely starts with the same characters ("...26401"). A
  // shorter text fails on its terminator.
  const TextView expectedId(EXPECTED_SYSTEM_OBJECT_ID);
  if (!std::equal(expectedId.begin(), expectedId.end(), buffer)) return false;
  const WideChar after = buffer[expectedId.size()];
  if (after != '\0' && after != '.') return false;

  std::fill(buffer, buffer + IDENTIFICATION_BUFFER_CHARS, '\0');
  ReadInstalledVersion(platform, buffer);
  const TextView firstRelease(FIRST_RELEASE_PREFIX);
  if (std::equal(firstRelease.begin(), firstRelease.end(), buffer)) legacyFirmware = true;
  Print(platform, FW_TEXT("Current Version is %s\n"),
        TerminatedText(buffer, IDENTIFICATION_BUFFER_CHARS));
  return true;
}

}  // namespace fw
