// The firmware description: which model and version the payload installs.
#pragma once

#include "device/payload_store.h"
#include "platform/platform.h"

namespace fw {

// The keys whose values the description shows.
const char DESCRIPTION_MODEL_KEY[] = "\"ModelName\"=\"";
const char DESCRIPTION_VERSION_KEY[] = "\"Version\"=\"";

// The bytes after the first occurrence of key, up to the next double quote or the end of the
// text, into *value: what the updater shows. False when the key is missing or is the text's last
// bytes (a key needs at least one byte after it to count as found).
FW_NODISCARD bool DescriptionValue(ByteTextView text, ByteTextView key, ByteTextView* value);

// Prints "The new firmware is MODEL VERSION\r\n\r\n" from the description entry; on a failed
// lookup only the lookup's message.
void ShowFirmwareDescription(Platform& platform, const PayloadStore& store);

}  // namespace fw
