// Checking and decoding the settings files the updater leaves in \NANDFlash for the new firmware.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/expected.h"

namespace fw::tools {

// What each line of a lan file holds, in order.
inline constexpr std::array<std::string_view, 6> LAN_LINE_LABELS{
    "DHCP", "IP address", "subnet mask", "gateway", "DNS", "WINS"};

// The lines of a settings text, without their line feeds: UTF-16LE with no byte-order mark,
// every line ended by a line feed, no carriage return, no zero character, no unpaired
// surrogate. A phrase naming the first fault when the bytes break a rule (8-bit text, UTF-8 or
// ASCII, is named as such).
Expected<std::vector<std::u16string>> SplitSettingsText(std::span<const std::uint8_t> bytes);

// Success when lines make a valid lan file of interface 1 to 3: six lines, the first "Y" (and
// the rest empty) or "N"; for interface 1 also the single line "Y" of its default. Else the
// reason.
Expected<void> CheckLanLines(std::uint32_t interfaceNumber,
                             const std::vector<std::u16string>& lines);

}  // namespace fw::tools
