// The simulated device manager: loading drivers from their keys, devices by name, searches.
#include "platform/sim/device_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "tests/platform/sim/sim_test_helpers.h"

namespace fw::sim {
namespace {
namespace fs = std::filesystem;
using namespace nor_request;
using test::TestDevice;
using test::TestDeviceOptions;

TEST(SimDeviceManagerTest, LoadDeviceDriverChecksKeyModuleNameAndImports) {
  constexpr int NONE = -1;
  const struct {
    const char* what;
    bool legacy;
    const char16_t* dll;  // null: no "Dll" value
    int dllBytes;         // the module file's size; NONE: no file
    const char16_t* prefix;
    std::optional<std::uint32_t> index;
    const char16_t* lockFile;  // an extra "fsdcs.dll" written here
    bool loadedBefore;         // the same key loaded once already
    const char16_t* loadsAs;   // null: the load fails
  } cases[] = {
      {"flash driver", false, u"\\norfmd1.dll", 64, u"NOR", 1, nullptr, false, u"NOR1:"},
      {"second chip", false, u"\\norfmd2.dll", 64, u"NOR", 2, nullptr, false, u"NOR2:"},
      {"no Index is index 1", false, u"\\norfmd1.dll", 64, u"NOR", {}, nullptr, false, u"NOR1:"},
      {"module file missing", false, u"\\norfmd1.dll", NONE, u"NOR", 1, nullptr, false, nullptr},
      {"module file empty", false, u"\\norfmd1.dll", 0, u"NOR", 1, nullptr, false, nullptr},
      {"no fsdcs.dll on a legacy device", true, u"\\norfmd1.dll", 64, u"NOR", 1, nullptr, false,
       nullptr},
      {"fsdcs.dll in the root", true, u"\\norfmd1.dll", 64, u"NOR", 1, u"\\fsdcs.dll", false,
       u"NOR1:"},
      {"fsdcs.dll in \\windows", true, u"\\norfmd1.dll", 64, u"NOR", 1, u"\\windows\\fsdcs.dll",
       false, u"NOR1:"},
      {"name already loaded", false, u"\\norfmd1.dll", 64, u"NOR", 1, nullptr, true, nullptr},
      {"bare module name found in \\windows", true, u"serial.dll", NONE, u"SER", 3, nullptr, false,
       u"SER3:"},
      {"no Dll value", false, nullptr, 64, u"NOR", 1, nullptr, false, nullptr},
      {"no Prefix value", false, u"\\norfmd1.dll", 64, nullptr, 1, nullptr, false, nullptr},
      {"prefix not three characters", false, u"\\norfmd1.dll", 64, u"NORX", 1, nullptr, false,
       nullptr},
      {"index beyond one digit", false, u"\\norfmd1.dll", 64, u"NOR", 10, nullptr, false, nullptr},
  };
  const std::u16string key = u"Drivers\\BuiltIn\\Test";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDeviceOptions options;
    options.legacy = c.legacy;
    TestDevice d(options);
    SimRegistry& reg = d.platform().registry();
    reg.CreateKeyPath(key);
    if (c.dll != nullptr) reg.SetText(key, u"Dll", c.dll);
    if (c.prefix != nullptr) reg.SetText(key, u"Prefix", c.prefix);
    if (c.index) reg.SetNumber(key, u"Index", *c.index);
    // Without a "Dll" value the module is still there, where the key would have named it.
    const char16_t* module = c.dll != nullptr ? c.dll : u"\\norfmd1.dll";
    if (c.dllBytes != NONE)
      d.WriteFile(module, std::vector<std::uint8_t>(static_cast<std::size_t>(c.dllBytes), 0x4D));
    if (c.lockFile != nullptr) d.WriteFile(c.lockFile, std::vector<std::uint8_t>(32, 1));
    if (c.loadedBefore) {
      ASSERT_NE(d.platform().LoadDeviceDriver(key, 0), 0u);
    }
    const std::vector<LoadedDevice> before = d.platform().state().loadedDevices;

    const std::uint32_t handle = d.platform().LoadDeviceDriver(key, 0);
    const std::vector<LoadedDevice>& after = d.platform().state().loadedDevices;
    if (c.loadsAs == nullptr) {
      EXPECT_EQ(handle, 0u);
      EXPECT_EQ(after, before);
      continue;
    }
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back().legacyName, c.loadsAs);
    EXPECT_EQ(after.back().handle, handle);
    EXPECT_EQ(after.back().keyPath, key);
    EXPECT_EQ(d.platform().state().nextDeviceHandle, handle + 1);
  }
  TestDevice d;
  EXPECT_EQ(d.platform().LoadDeviceDriver(u"Drivers\\BuiltIn\\Nothing", 0), 0u) << "no key";
}

TEST(SimDeviceManagerTest, FlashDevicesReachTheirChipAndOtherDevicesServeNoRequest) {
  TestDevice d;
  SimPlatform& p = d.platform();
  ASSERT_NE(LoadFlashDriver(d, 1), 0u);
  const std::uint32_t nor2 = LoadFlashDriver(d, 2);
  ASSERT_NE(nor2, 0u);
  const Handle flash1 = OpenDevice(p, u"nor1:");
  const Handle flash2 = OpenDevice(p, u"NOR2:");
  const Handle serial = OpenDevice(p, u"COM1:");
  ASSERT_NE(flash1, INVALID_HANDLE);
  ASSERT_NE(flash2, INVALID_HANDLE);
  ASSERT_NE(serial, INVALID_HANDLE);
  EXPECT_EQ(OpenDevice(p, u"NOR3:"), INVALID_HANDLE);

  std::uint32_t value = 0;
  std::uint32_t returned = 99;
  EXPECT_NE(p.ControlDevice(flash1, GET_SECTOR_SIZE, nullptr, 0, &value, 4, &returned), 0);
  EXPECT_EQ(value, test::SMALL_CHIPS.sectorSize);
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(p.ControlDevice(serial, GET_SECTOR_SIZE, nullptr, 0, &value, 4, &returned), 0);
  EXPECT_EQ(returned, 0u);

  // Block 15 exists on both chips; the erase reaches only the chip of the device it went to.
  const std::uint32_t block = 15;
  const std::size_t offset = std::size_t{block} * test::SMALL_CHIPS.blockSize;
  ASSERT_NE(p.ControlDevice(flash2, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr), 0);
  EXPECT_EQ(d.platform().chip(2)[offset], 0xFF);
  EXPECT_EQ(d.platform().chip(1)[offset], InitialChipByte(1, offset));

  // Unloaded, the device is gone for the handles opened on it too.
  EXPECT_EQ(p.UnloadDeviceDriver(nor2), 1);
  EXPECT_EQ(p.UnloadDeviceDriver(nor2), 0);
  EXPECT_EQ(p.ControlDevice(flash2, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr), 0);
  EXPECT_EQ(OpenDevice(p, u"NOR2:"), INVALID_HANDLE);
  for (Handle h : {flash1, flash2, serial}) EXPECT_EQ(p.CloseObject(h), 1);
  EXPECT_EQ(p.OpenHandleCount(), 0u);
}

TEST(SimDeviceManagerTest, ALoadedDriverStaysLoadedUntilTheDeviceRestarts) {
  TestDevice d;
  ASSERT_NE(LoadFlashDriver(d, 1), 0u);
  const auto loaded = [&d](std::u16string_view name) {
    for (const LoadedDevice& device : d.platform().state().loadedDevices) {
      if (std::u16string_view(device.legacyName) == name) return true;
    }
    return false;
  };
  d.Restart();  // a run that ended without removing its driver
  EXPECT_TRUE(loaded(u"NOR1:"));

  SimPlatform& p = d.platform();
  p.registry().SetNumber(u"Probe", u"Kept", 1);
  const Handle flash1 = OpenDevice(p, u"NOR1:");
  ASSERT_NE(p.ControlDevice(flash1, CLAIM_FLASH, nullptr, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(d.platform().state().claimMarker, 0xFFFFFFFFu);
  p.ControlDevice(flash1, RESTART_DEVICE, nullptr, 0, nullptr, 0, nullptr);
  EXPECT_TRUE(d.platform().restartRequested());
  d.Restart();
  EXPECT_FALSE(loaded(u"NOR1:"));
  EXPECT_EQ(d.platform().state().loadedDevices, d.platform().state().bootDevices);
  EXPECT_EQ(d.platform().state().claimMarker, 0u);
  EXPECT_EQ(d.platform().state().restarts, 1u);
  EXPECT_EQ(d.platform().registry().GetNumber(u"Probe", u"Kept"), 1u);
}

TEST(SimDeviceManagerTest, AHandCountedNextHandleNeverGivesOutAHandleInUse) {
  TestDevice d;
  // As if a person set next_device_handle in the state file back to a loaded device's handle:
  // unloading the new driver must not take the other device with it.
  const LoadedDevice boot = d.platform().state().loadedDevices.front();
  d.platform().state().nextDeviceHandle = boot.handle;
  const std::uint32_t handle = LoadFlashDriver(d, 1);
  ASSERT_NE(handle, 0u);
  for (const LoadedDevice& other : d.platform().state().bootDevices) {
    EXPECT_NE(handle, other.handle) << Utf16ToUtf8(other.legacyName);
  }
  ASSERT_NE(d.platform().UnloadDeviceDriver(handle), 0);
  EXPECT_EQ(d.platform().state().loadedDevices, d.platform().state().bootDevices);
}

TEST(SimDeviceManagerTest, DeviceSearchWalksEveryLoadedDeviceAndFillsTheRecord) {
  TestDevice d;
  SimPlatform& p = d.platform();
  const std::uint32_t nor1 = LoadFlashDriver(d, 1);
  ASSERT_NE(nor1, 0u);

  DeviceInfoRecord record;
  std::memset(&record, 0xAB, sizeof record);
  record.size = DEVICE_INFO_RECORD_SIZE;
  std::vector<std::u16string> names;
  const Handle search = p.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, u"*", &record);
  ASSERT_NE(search, 0);
  do {
    names.emplace_back(TerminatedText(record.legacyName, 6));
  } while (names.back() != u"NOR1:" && p.NextDeviceInSearch(search, &record) != 0);
  ASSERT_EQ(names.back(), u"NOR1:");
  std::vector<std::u16string> expected;
  for (const LoadedDevice& device : d.platform().state().loadedDevices) {
    expected.push_back(device.legacyName);
  }
  EXPECT_EQ(names, expected);

  // The record as the device manager lays it out, every unused character zero.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
  const auto word = [bytes](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  const auto text = [bytes](std::size_t at, std::size_t chars) {
    std::u16string t(chars, u'\0');
    std::memcpy(t.data(), bytes + at, chars * 2);
    return t;
  };
  const auto padded = [](std::u16string_view s, std::size_t chars) {
    std::u16string t(s);
    t.resize(chars, u'\0');
    return t;
  };
  EXPECT_EQ(word(0), DEVICE_INFO_RECORD_SIZE);
  EXPECT_EQ(word(4), nor1);
  EXPECT_EQ(word(8), 0u);
  EXPECT_EQ(text(12, 6), padded(u"NOR1:", 6));
  EXPECT_EQ(text(24, 260), padded(u"Drivers\\BuiltIn\\NORFMD1", 260));
  EXPECT_EQ(text(544, 260), padded(u"$device\\NOR1", 260));
  EXPECT_EQ(text(1064, 260), padded(u"", 260));

  EXPECT_EQ(p.NextDeviceInSearch(search, &record), 0) << "the end";
  EXPECT_EQ(p.NextDeviceInSearch(search, &record), 0) << "still the end";
  // The walk's end does not end the search: only its caller does, as on the device.
  EXPECT_EQ(p.OpenHandleCount(), 1u);
  EXPECT_EQ(p.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, u"*", &record), 0) << "one open already";
  EXPECT_EQ(p.CloseObject(search), 0) << "a search is not a plain handle";
  EXPECT_NE(p.EndDeviceSearch(search), 0);
  EXPECT_EQ(p.EndDeviceSearch(search), 0) << "ended twice";

  const Handle flashOnly = p.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, u"nor*", &record);
  ASSERT_NE(flashOnly, 0);
  EXPECT_EQ(TerminatedText(record.legacyName, 6), u"NOR1:");
  EXPECT_EQ(p.NextDeviceInSearch(flashOnly, &record), 0);
  EXPECT_NE(p.EndDeviceSearch(flashOnly), 0);
  EXPECT_EQ(p.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, u"USB*", &record), 0) << "no device";
  record.size = 1000;
  EXPECT_EQ(p.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, u"*", &record), 0) << "a bad record";
  EXPECT_EQ(p.OpenHandleCount(), 0u);
}

TEST(SimDeviceManagerTest, SearchPatternsMatchByStarsAndQuestionMarksWithoutRegardToCase) {
  TestDevice d;
  ASSERT_NE(LoadFlashDriver(d, 1), 0u);
  Platform& p = d.platform();
  const std::u16string manyStars(30000, u'*');
  const struct {
    std::u16string pattern;
    bool matches;  // NOR1: (a name is matched without its colon)
  } cases[] = {
      {u"NOR1", true},
      {u"nor1", true},
      {u"N?R?", true},
      {u"*1", true},
      {u"N*R*1*", true},
      {u"**N**", true},
      {u"*R", false},
      {u"NOR", false},
      {u"?NOR1", false},
      {u"NOR1?", false},
      {u"*X*", false},
      {u"N*O*R*1*", true},
      {manyStars, true},
      {manyStars + u"2", false},
      {manyStars + u"1" + manyStars, true},
      {std::u16string(30000, u'?'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.pattern.substr(0, 12)) + " (" + std::to_string(c.pattern.size()) +
                 ")");
    DeviceInfoRecord record{};
    record.size = DEVICE_INFO_RECORD_SIZE;
    const Handle search = p.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, c.pattern, &record);
    bool found = false;
    if (search != 0) {
      do {
        found = found || TerminatedText(record.legacyName, 6) == u"NOR1:";
      } while (p.NextDeviceInSearch(search, &record) != 0);
      EXPECT_NE(p.EndDeviceSearch(search), 0);
    }
    EXPECT_EQ(found, c.matches);
  }
}

}  // namespace
}  // namespace fw::sim
