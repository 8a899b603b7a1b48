// The scenario device and what a run left behind in its calls, registry, files and drivers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/text.h"
#include "platform/sim/faults.h"
#include "platform/sim/nor_flash.h"
#include "tests/support/scenario_model.h"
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

// --- The calls the run made ---

// Both flash devices were opened, closed (NOR1 first) and only then was any driver unloaded.
inline void ExpectDevicesClosedBeforeDriversRemoved(const TestDevice& device) {
  const std::vector<sim::SimCall>& calls = device.calls();
  const auto find = [&calls](auto matches, std::size_t from) {
    for (std::size_t i = from; i < calls.size(); ++i) {
      if (matches(calls[i])) return i;
    }
    return calls.size();
  };
  const auto openOf = [&](std::u16string_view name) {
    return find(
        [name](const sim::SimCall& c) {
          return c.op == sim::SimOp::OpenFileOrDevice && c.path == name;
        },
        0);
  };
  const std::size_t open1 = openOf(u"NOR1:");
  const std::size_t open2 = openOf(u"NOR2:");
  ASSERT_LT(open1, calls.size());
  ASSERT_LT(open2, calls.size());
  const auto closeOf = [&](std::int64_t handle) {
    return find(
        [handle](const sim::SimCall& c) {
          return c.op == sim::SimOp::CloseObject && c.object == handle;
        },
        open2);
  };
  const std::size_t close1 = closeOf(calls[open1].result);
  const std::size_t close2 = closeOf(calls[open2].result);
  const std::size_t unload =
      find([](const sim::SimCall& c) { return c.op == sim::SimOp::UnloadDeviceDriver; }, open2);
  EXPECT_LT(close1, close2);
  EXPECT_LT(close2, unload);
  EXPECT_LT(unload, calls.size());
}

// Each settings file the carry-over wrote (each "NAME.new" it made) was flushed after its last
// write and before its close, on its own handle. The paths of those files, in the order made.
inline std::vector<std::u16string> ExpectSettingsFilesFlushedBeforeClosed(
    const TestDevice& device) {
  const std::vector<sim::SimCall>& calls = device.calls();
  std::vector<std::u16string> checked;
  for (std::size_t open = 0; open < calls.size(); ++open) {
    const sim::SimCall& made = calls[open];
    if (made.op != sim::SimOp::OpenFileOrDevice || made.creation != CREATION_ALWAYS ||
        !made.path.ends_with(u".new") || made.result == INVALID_HANDLE) {
      continue;
    }
    std::size_t lastWrite = 0, flush = 0, close = 0;
    for (std::size_t i = open + 1; i < calls.size() && close == 0; ++i) {
      if (calls[i].object != made.result) continue;
      if (calls[i].op == sim::SimOp::WriteToFile) lastWrite = i;
      if (calls[i].op == sim::SimOp::FlushFile && calls[i].result != 0) flush = i;
      if (calls[i].op == sim::SimOp::CloseObject) close = i;
    }
    const std::string name = Utf16ToUtf8(made.path);
    EXPECT_NE(lastWrite, 0u) << name << " was not written";
    EXPECT_LT(lastWrite, flush) << name << " was not flushed after its last write";
    EXPECT_LT(flush, close) << name << " was not flushed before its close";
    checked.push_back(made.path);
  }
  return checked;
}

// --- The temporary flash drivers ---

inline void ExpectDriversRemoved(TestDevice& device) {
  EXPECT_FALSE(DeviceLoaded(device, u"NOR1:"));
  EXPECT_FALSE(DeviceLoaded(device, u"NOR2:"));
  EXPECT_EQ(device.platform().registry().FindKey(u"Drivers\\BuiltIn\\NORFMD1"), nullptr);
  EXPECT_EQ(device.platform().registry().FindKey(u"Drivers\\BuiltIn\\NORFMD2"), nullptr);
  EXPECT_NE(CountCalls(device, sim::SimOp::FlushRegistryKey), 0u);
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
    EXPECT_TRUE(DeviceLoaded(device, row.name));
    EXPECT_EQ(registry.GetText(row.key, u"Dll"), std::u16string(row.dll));
    EXPECT_EQ(registry.GetText(row.key, u"Prefix"), std::u16string(u"NOR"));
    EXPECT_EQ(registry.GetNumber(row.key, u"Index"), row.index);
    EXPECT_TRUE(device.FileExists(row.dll));
  }
}

}  // namespace fw::test::scenario
