// Device identification: is this the model the payload is for, and is it on the first release.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace fw {

inline constexpr std::u16string_view EXPECTED_SYSTEM_OBJECT_ID = u"1.3.6.1.4.1.5307.11.2640";
inline constexpr std::size_t IDENTIFICATION_BUFFER_CHARS = 260;
// Where the installed firmware names its version, and how the first release's begins.
inline constexpr std::u16string_view FIRMWARE_KEY = u"SOFTWARE\\QUENVIK";
inline constexpr std::u16string_view VERSION_VALUE = u"Version";
inline constexpr std::u16string_view FIRST_RELEASE_PREFIX = u"V1.0";

// Fill the caller's buffer of IDENTIFICATION_BUFFER_CHARS characters with the value, or leave it
// as it is when the value cannot be read.
void ReadSystemObjectId(Platform& platform, char16_t* buffer);
void ReadInstalledVersion(Platform& platform, char16_t* buffer);

// Prints the identifier and the installed version; true for the expected model, having set
// legacyFirmware when the version begins with "V1.0". legacyFirmware is never cleared here.
[[nodiscard]] bool IdentifyDevice(Platform& platform, bool& legacyFirmware);

}  // namespace fw
