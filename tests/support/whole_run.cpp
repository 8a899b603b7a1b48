// What the whole-run tests share: the console texts of the ways a run fails, the two chips'
// bytes, and fault texts parsed.
#include "tests/support/whole_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>

namespace fw::test {

Chips CopyChips(TestDevice& device) {
  Chips chips;
  for (std::uint32_t chip = 1; chip <= 2; ++chip) {
    const std::span<const std::uint8_t> bytes = device.platform().chip(chip);
    chips[chip].assign(bytes.begin(), bytes.end());
  }
  return chips;
}

bool DeviceLoaded(TestDevice& device, std::u16string_view legacyName) {
  for (const sim::LoadedDevice& loaded : device.platform().state().loadedDevices) {
    if (loaded.legacyName == legacyName) return true;
  }
  return false;
}

std::vector<sim::Fault> ParseFaults(const std::vector<std::string>& texts) {
  std::vector<sim::Fault> faults;
  for (const std::string& text : texts) {
    const Expected<sim::Fault> fault = sim::ParseFault(text);
    EXPECT_TRUE(fault.ok()) << fault.error();
    if (fault) faults.push_back(*fault);
  }
  return faults;
}

}  // namespace fw::test
