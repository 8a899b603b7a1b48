// Device identification: is this the model the payload is for, and is it on the first release.
#pragma once

#include "platform/platform.h"

namespace fw {

const WideChar EXPECTED_SYSTEM_OBJECT_ID[] = FW_TEXT("1.3.6.1.4.1.5307.11.2640");
const std::size_t IDENTIFICATION_BUFFER_CHARS = 260;
// Where the installed firmware names its version, and how the first release's begins.
const WideChar FIRMWARE_KEY[] = FW_TEXT("SOFTWARE\\QUENVIK");
const WideChar VERSION_VALUE[] = FW_TEXT("Version");
const WideChar FIRST_RELEASE_PREFIX[] = FW_TEXT("V1.0");

// Fill the caller's buffer of IDENTIFICATION_BUFFER_CHARS characters with the value, or leave it
// as it is when the value cannot be read.
void ReadSystemObjectId(Platform& platform, WideChar* buffer);
void ReadInstalledVersion(Platform& platform, WideChar* buffer);

// Prints the identifier and the installed version; true for the expected model, having set
// legacyFirmware when the version begins with "V1.0". legacyFirmware is never cleared here.
FW_NODISCARD bool IdentifyDevice(Platform& platform, bool& legacyFirmware);

}  // namespace fw
