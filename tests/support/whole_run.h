// What the whole-run tests share: the console texts of the ways a run fails, the two chips'
// bytes, and fault texts parsed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/faults.h"
#include "tests/support/test_device.h"

namespace fw::test {

inline constexpr std::string_view VERIFICATION_FAILED = "Firmware verification failed!!!\n";
// The last line of a legacy run that fails after the flash was claimed.
inline constexpr std::string_view STILL_CLAIMED =
    "The flash stays claimed until the device restarts: the update cannot run again before a "
    "restart.\n";

// The two chips' bytes, flash 1 and flash 2.
struct Chips {
  std::vector<std::uint8_t> flash1, flash2;
  std::vector<std::uint8_t>& operator[](std::uint32_t chip) { return chip == 1 ? flash1 : flash2; }
  const std::vector<std::uint8_t>& operator[](std::uint32_t chip) const {
    return chip == 1 ? flash1 : flash2;
  }
};

// The chips of the device as they are now.
Chips CopyChips(TestDevice& device);

// Whether a device of that legacy name ("NOR1:") is loaded now.
bool DeviceLoaded(TestDevice& device, std::u16string_view legacyName);

// Fault texts ("erase:1:12:2") as the runner's --fault takes them; a malformed one fails the test.
std::vector<sim::Fault> ParseFaults(const std::vector<std::string>& texts);

}  // namespace fw::test
