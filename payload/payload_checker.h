// The payload checker: what a payload must satisfy before it is built into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "payload/payload_folder.h"
#include "payload/payload_generator.h"
#include "platform/host/expected.h"

namespace fw::payload {

// Every check passes the bytes, or answers one line naming the file and the fault.
// None reads outside the bytes given, whatever they hold.

// A BIN image: sync bytes, header, every record within the file and matching its checksum, the
// closing record (address 0) last, and no more bytes than the image area holds.
Expected<void> CheckBinImage(std::span<const std::uint8_t> bytes,
                             std::string_view fileName = IMAGE_FILE);
Expected<void> CheckBinImage(const std::uint8_t* data, std::size_t size);

// A firmware description from which the model and the version can be shown.
Expected<void> CheckDescription(std::span<const std::uint8_t> bytes,
                                std::string_view fileName = DESCRIPTION_FILE);

// A driver library: not empty, and begins with "MZ" as every library does.
Expected<void> CheckModule(std::span<const std::uint8_t> bytes, std::string_view fileName);

// The four entries, in the order image, description, driver, lock; the first fault.
Expected<void> CheckPayload(const PayloadFiles& files);
// What a payload that passes CheckPayload was checked to be, in one line for a person: the
// image's size and records, the model and version the description shows, the libraries' sizes.
std::string DescribePassedPayload(const PayloadFiles& files);

// The four files of a folder: each present and readable, then CheckPayload.
Expected<void> CheckPayloadFolder(const std::filesystem::path& folder);

}  // namespace fw::payload
