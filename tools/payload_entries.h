// The entries of a payload store as bytes and text, for the runner's reports.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "device/payload_store.h"

namespace fw::tools {

// The entry's bytes; empty when store lacks it. Valid as long as store.
std::span<const std::uint8_t> PayloadEntryBytes(const PayloadStore& store,
                                                std::u16string_view typeName, std::uint32_t id);

// The image and the description text.
std::span<const std::uint8_t> PayloadImage(const PayloadStore& store);
std::string_view PayloadDescriptionText(const PayloadStore& store);

// The record the program was built with, row by row.
std::span<const PayloadChecksum> PayloadRecord(const PayloadStore& store);
// The record's row of the image (the last, should it have more); nullopt where it has none.
std::optional<PayloadChecksum> RecordedImage(const PayloadStore& store);
// A value of the description as the updater shows it; nullopt where it shows none.
std::optional<std::string_view> PayloadDescriptionValue(std::string_view text,
                                                        std::string_view key);

}  // namespace fw::tools
