// Host file input and output for the simulated device, retried when a signal interrupts it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace fw::sim {

// Writes all of bytes to fd; *done (when given) is how many reached it. False on a write error.
bool WriteAll(int fd, const void* bytes, std::size_t count, std::size_t* done = nullptr);

// The whole file into *bytes; false when it cannot be opened or read.
bool ReadHostFile(const std::filesystem::path& file, std::string* bytes);

// Creates or truncates file and writes bytes to it. False and *error (naming the file) on failure.
bool WriteHostFile(const std::filesystem::path& file, std::string_view bytes, std::string* error);

// Writes beside the file and renames over it, so a crash leaves the old file or the new one.
// False and *error (when given) on failure; the old file is then untouched.
bool ReplaceHostFile(const std::filesystem::path& file, std::string_view bytes, std::string* error);

}  // namespace fw::sim
