// Host file input and output for the simulated device, retried when a signal interrupts it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/host/expected.h"

namespace fw::sim {

// Writes all of bytes to fd; *done (when given) is how many reached it. False on a write error.
bool WriteAll(int fd, const void* bytes, std::size_t count, std::size_t* done = nullptr);

// The whole file, or why it cannot be opened or read (naming the file): it must be a regular
// file (a FIFO or a device is refused without waiting on it) of at most maxBytes.
Expected<std::string> ReadHostFile(const std::filesystem::path& file, std::size_t maxBytes);

// Creates or truncates file and writes bytes to it; why not (naming the file) on failure.
Expected<void> WriteHostFile(const std::filesystem::path& file, std::string_view bytes);

// Writes a new file of a unique name beside the file and renames it over it, so a crash leaves
// the old file or the new one. On failure the old file is untouched.
Expected<void> ReplaceHostFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace fw::sim
