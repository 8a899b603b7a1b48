// The payload checked against the checksum record the build made, before anything is installed.
#pragma once

#include "device/payload_store.h"
#include "platform/platform.h"

namespace fw {

// True when every entry of the record is in the store with its recorded length and CRC-32.
// Otherwise prints "The update program is damaged: TYPE ID does not match its checksum!!!\n"
// for the first entry that differs (or is missing) and answers false.
FW_NODISCARD bool VerifyPayload(Platform& platform, const PayloadStore& store);

}  // namespace fw
