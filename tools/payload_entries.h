// The entries of a payload store as bytes and text, for the runner's reports.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "target/payload_store.h"

namespace fw::tools {

// The entry's bytes; empty when store lacks it. Valid as long as store.
std::span<const std::uint8_t> PayloadEntryBytes(const PayloadStore& store,
                                                std::u16string_view typeName, std::uint32_t id);

// The image and the description text.
std::span<const std::uint8_t> PayloadImage(const PayloadStore& store);
std::string_view PayloadDescriptionText(const PayloadStore& store);

}  // namespace fw::tools
