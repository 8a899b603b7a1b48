// The payload built into the program: the four entries the updater installs.
#pragma once

#include "device/payload_store.h"

namespace fw::payload {

// The store over the embedded entries: FIRMWARE 101 (image), FIRMWARE 105 (description),
// DRIVER 102 (flash driver module), DRIVER 106 (lock library). Built on first use.
const MemoryPayloadStore& EmbeddedPayloadStore();

}  // namespace fw::payload
