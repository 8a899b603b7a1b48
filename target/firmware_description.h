// The firmware description: which model and version the payload installs.
#pragma once

#include "platform/platform.h"
#include "target/payload_store.h"

namespace fw {

// Prints "The new firmware is MODEL VERSION\r\n\r\n" from the description entry; on a failed
// lookup only the lookup's message.
void ShowFirmwareDescription(Platform& platform, const PayloadStore& store);

}  // namespace fw
