// A payload folder on the host: the four files by name, read whole within a bound for each and
// written as new files moved into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "payload/payload_generator.h"
#include "platform/host/expected.h"

namespace fw::payload {

inline constexpr std::string_view IMAGE_FILE = "image.bin";
inline constexpr std::string_view DESCRIPTION_FILE = "description.reg";
inline constexpr std::string_view DRIVER_FILE = "norfmd.dll";
inline constexpr std::string_view LOCK_FILE = "fsdcs.dll";

// The whole file, or "<name>: <why>" when it cannot be read: it must be a regular file (a link
// to one is followed: the folder is the user's) no larger than its kind can be: image.bin the
// image area of the two chips, description.reg a few MiB, a library (or any other name) what a
// device program can hold.
Expected<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path);

// Writes the file unless it already holds exactly these bytes, so that a rerun leaves its time
// alone and nothing built from it is redone. Written as a new file beside it and moved over it:
// a link there is replaced, never written through; a FIFO or folder there is refused. The fault,
// naming the file, when it failed.
Expected<void> WriteFileIfChanged(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes);

// The four files into folder (created when missing); the first fault when one fails.
Expected<void> WritePayloadFolder(const std::filesystem::path& folder, const PayloadFiles& files);

// Whether folder names a folder (a link to one is followed: it is the user's); else the fault,
// "<folder>: <why>", so that a mistyped folder is named rather than the first file in it.
Expected<void> CheckFolderExists(const std::filesystem::path& folder);

// The four files of folder, or the fault of the first that cannot be read.
Expected<PayloadFiles> ReadPayloadFolder(const std::filesystem::path& folder);

}  // namespace fw::payload
