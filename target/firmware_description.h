// The firmware description: which model and version the payload installs.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "target/payload_store.h"

namespace fw {

inline constexpr std::string_view DESCRIPTION_MODEL_KEY = "\"ModelName\"=\"";
inline constexpr std::string_view DESCRIPTION_VERSION_KEY = "\"Version\"=\"";

// The value after the first occurrence of key (one of the two above) in the description text,
// up to the next double quote or the end of the text. Empty when the key is not found; a key
// needs at least one byte after it to count as found.
std::string_view FindDescribedValue(std::string_view text, std::string_view key);

// Prints "The new firmware is MODEL VERSION\r\n\r\n" from the description entry; on a failed
// lookup only the lookup's message.
void ShowFirmwareDescription(Platform& platform, const PayloadStore& store);

}  // namespace fw
