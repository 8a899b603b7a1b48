// The image a run installed on the chips and verified, as the device's state records it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/expected.h"

namespace fw::sim {

// The program file that carried the image (run --program): its name and CRC-32.
struct InstallingProgram {
  std::string name;
  std::uint32_t crc32 = 0;
  bool operator==(const InstallingProgram&) const = default;
};

struct InstalledImage {
  std::uint32_t bytes = 0;
  std::uint32_t crc32 = 0;
  // The model and version its description carries, as the booted image reports them.
  std::optional<std::string> model;
  std::optional<std::string> version;
  std::optional<InstallingProgram> program;  // nullopt: the runner's own payload
  bool operator==(const InstalledImage&) const = default;
};

// Takes key=value into image when key is one of the record's (true), made at its first key;
// false for a key of the rest of the state. The error says what is wrong with the value.
Expected<bool> ParseInstalledImageKey(std::string_view key, std::string_view value,
                                      std::optional<InstalledImage>& image);

// An error when the record's keys leave out its length or CRC-32.
Expected<void> CheckInstalledImage(const std::optional<InstalledImage>& image);

// The record's lines, with a comment that explains them.
std::string FormatInstalledImage(const InstalledImage& image);

}  // namespace fw::sim
