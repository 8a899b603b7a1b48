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

// Whether a text is UTF-16: it begins with a byte-order mark (either order), or its first two
// bytes are one zero and one not, as a character of 8-bit text in either byte order is.
bool LooksLikeUtf16(std::span<const std::uint8_t> bytes);

// A firmware description from which the model and the version can be shown: 8-bit text (not
// UTF-16) holding both keys.
Expected<void> CheckDescription(std::span<const std::uint8_t> bytes,
                                std::string_view fileName = DESCRIPTION_FILE);

// The rule a release's version keeps, the one payload-check holds a description to and
// payload-gen a --version to: not empty; no quote, backslash or line end (its registry line must
// read back as this text); no more characters than the updater reads back from a device's
// registry; and not beginning with "V1.0", the first release's prefix, since every later update
// takes a device with such a version for a first-release device and low-level formats its NAND
// flash. The fault is one line that begins with subject (`--version`, or the description's
// `"Version"`).
Expected<void> CheckReleaseVersion(std::string_view version, std::string_view subject);

// The version the description installs, by CheckReleaseVersion. Only a description that passes
// CheckDescription.
Expected<void> CheckVersion(std::span<const std::uint8_t> description,
                            std::string_view fileName = DESCRIPTION_FILE);

// The "Version" the updater would show for description, a view into it; empty when none.
std::string_view DescriptionVersion(std::span<const std::uint8_t> description);

// The model the synthetic payload, the one the build embeds by default, names.
std::string_view DefaultModelName();

// The description's "ModelName" against the model the person means: with confirmedModel, a
// different one is the fault; without it, a model other than DefaultModelName() answers a
// warning (one line, saying how to confirm it), and the default an empty text.
Expected<std::string> CheckModelName(std::span<const std::uint8_t> description,
                                     std::optional<std::string_view> confirmedModel,
                                     std::string_view fileName = DESCRIPTION_FILE);

// A driver library: not empty, and begins with "MZ" as every library does.
Expected<void> CheckModule(std::span<const std::uint8_t> bytes, std::string_view fileName);

// The four entries, in the order image, description (and its version), driver, lock; the
// first fault.
Expected<void> CheckPayload(const PayloadFiles& files);
// What a payload that passes CheckPayload was checked to be, in one line for a person: the
// image's size and records, the model and version the description shows, the libraries' sizes.
std::string DescribePassedPayload(const PayloadFiles& files);

// The four files of a folder: each present and readable, then CheckPayload.
Expected<void> CheckPayloadFolder(const std::filesystem::path& folder);

}  // namespace fw::payload
