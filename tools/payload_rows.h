// The payload's entries listed beside the record a build made of them, for payload and inspect.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>

#include "device/payload_store.h"

namespace fw::tools {

// The bytes of an entry, nullopt where the program has none of that type and id.
using EntryBytesOf =
    std::function<std::optional<std::span<const std::uint8_t>>(std::u16string_view, std::uint32_t)>;

// Type names compared as the resource loader does, ASCII letters in either case.
bool SameTypeName(std::u16string_view a, std::u16string_view b);

// Prints the description's model and version, then one line per row of record: type, id,
// recorded size, recorded CRC-32 and the CRC-32 of the bytes there, with what differs named.
// With json, the same as one JSON object: "modelName", "version", "matches" and "entries", each
// {"type", "id", "size" (the recorded size, or the bytes' where none is recorded), "crc32"
// (recorded; null: not recorded), "actualCrc32" and "actualSize" (null: no such entry),
// "matches"}. True when every row matches the bytes and the record names each of the four
// entries.
bool ListPayloadRows(std::ostream& out, std::span<const PayloadChecksum> record,
                     const EntryBytesOf& bytesOf, bool json);

}  // namespace fw::tools
