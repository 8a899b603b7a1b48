// The scenario device and what a run left behind in its trace, registry, files and drivers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/faults.h"
#include "tests/scenarios/scenario_model.h"
#include "tests/support/test_device.h"

namespace fw::test::scenario {

enum class Release { Current, Legacy };  // "V1.1", or the first release "V1.0"

// A small device of the right model with the scenario registry.
inline TestDeviceOptions DeviceOptions(Release release, std::string input = {},
                                       std::vector<sim::Fault> faults = {}) {
  TestDeviceOptions options;
  options.legacy = release == Release::Legacy;
  options.registryText = DeviceRegistry(options.legacy ? "V1.0" : "V1.1");
  options.input = std::move(input);
  options.faults = std::move(faults);
  return options;
}

inline std::vector<sim::Fault> ParseFaults(const std::vector<const char*>& texts) {
  std::vector<sim::Fault> faults;
  for (const char* text : texts) {
    std::string error;
    const std::optional<sim::Fault> fault = sim::ParseFault(text, &error);
    EXPECT_TRUE(fault.has_value()) << error;
    if (fault) faults.push_back(*fault);
  }
  return faults;
}

// --- The trace: one line per platform call, "Call(arguments) = result" ---

inline std::vector<std::string> CallLines(const TestDevice& device, std::string_view call) {
  std::vector<std::string> lines;
  std::istringstream trace(device.trace());
  const std::string prefix = std::string(call) + "(";
  for (std::string line; std::getline(trace, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The driver's request codes.
inline constexpr std::uint32_t FLASH_REQUEST_ERASE = 252;
inline constexpr std::uint32_t FLASH_REQUEST_WRITE = 256;
inline constexpr std::uint32_t FLASH_REQUEST_READ = 260;
inline constexpr std::uint32_t FLASH_REQUEST_CLAIM = 8000;
inline constexpr std::uint32_t FLASH_REQUEST_NAND_ERASE = 8004;
inline constexpr std::uint32_t FLASH_REQUEST_RESTART = 8008;

// The code of a "ControlDevice(device, code, ...)" line.
inline std::uint32_t RequestCode(const std::string& line) {
  const std::size_t comma = line.find(", ");
  return comma == std::string::npos
             ? 0
             : static_cast<std::uint32_t>(std::strtoul(line.c_str() + comma + 2, nullptr, 10));
}

inline std::uint32_t CountRequests(const TestDevice& device, std::uint32_t code) {
  std::uint32_t count = 0;
  for (const std::string& line : CallLines(device, "ControlDevice")) {
    if (RequestCode(line) == code) ++count;
  }
  return count;
}

inline std::uint32_t LastRequestCode(const TestDevice& device) {
  const std::vector<std::string> lines = CallLines(device, "ControlDevice");
  return lines.empty() ? 0 : RequestCode(lines.back());
}

// Both flash devices were opened, closed (NOR1 first) and only then was any driver unloaded.
inline void ExpectDevicesClosedBeforeDriversRemoved(const TestDevice& device) {
  std::vector<std::string> lines;
  std::istringstream trace(device.trace());
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  const auto find = [&lines](std::string_view prefix, std::size_t from) {
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (lines[i].rfind(prefix, 0) == 0) return i;
    }
    return lines.size();
  };
  const auto handleOf = [&](std::string_view name) {
    const std::size_t open = find("OpenFileOrDevice(\"" + std::string(name) + "\"", 0);
    if (open == lines.size()) return std::string();
    return lines[open].substr(lines[open].rfind(" = ") + 3);
  };
  const std::string nor1 = handleOf("NOR1:");
  const std::string nor2 = handleOf("NOR2:");
  ASSERT_FALSE(nor1.empty());
  ASSERT_FALSE(nor2.empty());
  const std::size_t opened = find("OpenFileOrDevice(\"NOR2:\"", 0);
  const std::size_t close1 = find("CloseObject(" + nor1 + ")", opened);
  const std::size_t close2 = find("CloseObject(" + nor2 + ")", opened);
  const std::size_t unload = find("UnloadDeviceDriver(", opened);
  EXPECT_LT(close1, close2);
  EXPECT_LT(close2, unload);
  EXPECT_LT(unload, lines.size());
}

// --- The temporary flash drivers ---

inline bool NorDeviceLoaded(TestDevice& device, std::u16string_view legacyName) {
  for (const sim::LoadedDevice& loaded : device.platform().state().loadedDevices) {
    if (loaded.legacyName == legacyName) return true;
  }
  return false;
}

inline void ExpectDriversRemoved(TestDevice& device) {
  EXPECT_FALSE(NorDeviceLoaded(device, u"NOR1:"));
  EXPECT_FALSE(NorDeviceLoaded(device, u"NOR2:"));
  EXPECT_EQ(device.platform().registry().FindKey(u"Drivers\\BuiltIn\\NORFMD1"), nullptr);
  EXPECT_EQ(device.platform().registry().FindKey(u"Drivers\\BuiltIn\\NORFMD2"), nullptr);
  EXPECT_FALSE(CallLines(device, "FlushRegistryKey").empty());
  EXPECT_FALSE(device.FileExists(u"\\norfmd1.dll"));
  EXPECT_FALSE(device.FileExists(u"\\norfmd2.dll"));
}

inline void ExpectDriversLeft(TestDevice& device) {
  const sim::SimRegistry& registry = device.platform().registry();
  const struct {
    std::u16string_view name, key, dll;
    std::uint32_t index;
  } rows[] = {{u"NOR1:", u"Drivers\\BuiltIn\\NORFMD1", u"\\norfmd1.dll", 1},
              {u"NOR2:", u"Drivers\\BuiltIn\\NORFMD2", u"\\norfmd2.dll", 2}};
  for (const auto& row : rows) {
    EXPECT_TRUE(NorDeviceLoaded(device, row.name));
    EXPECT_EQ(registry.GetText(row.key, u"Dll"), std::u16string(row.dll));
    EXPECT_EQ(registry.GetText(row.key, u"Prefix"), std::u16string(u"NOR"));
    EXPECT_EQ(registry.GetNumber(row.key, u"Index"), row.index);
    EXPECT_TRUE(device.FileExists(row.dll));
  }
}

}  // namespace fw::test::scenario
