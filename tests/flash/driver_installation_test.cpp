// Writing, loading and removing the updater's flash driver on the simulated device.
#include "flash/driver_installation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/text.h"
#include "tests/support/test_device.h"
#include "tests/support/test_payload.h"

namespace fw {
namespace {

using sim::SimCall;
using sim::SimOp;
using test::CallsOf;
using test::CountCalls;
using test::TestDevice;
using test::TestDeviceOptions;
using test::TestPayload;

std::vector<std::u16string> LoadedNames(TestDevice& device) {
  std::vector<std::u16string> names;
  for (const auto& d : device.platform().state().loadedDevices) names.push_back(d.legacyName);
  return names;
}

bool Loaded(TestDevice& device, std::u16string_view name) {
  const auto names = LoadedNames(device);
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool Hidden(TestDevice& device, std::u16string_view path) {
  const auto& hidden = device.platform().state().hiddenFiles;
  return std::any_of(hidden.begin(), hidden.end(),
                     [&](const std::u16string& h) { return EqualsIgnoreCase(h, path); });
}

// A device already loaded under a legacy name, as an earlier run or another driver leaves it.
std::uint32_t AddLoadedDevice(TestDevice& device, std::u16string name) {
  sim::DeviceState& state = device.platform().state();
  sim::LoadedDevice loaded;
  loaded.legacyName = std::move(name);
  loaded.handle = state.nextDeviceHandle++;
  loaded.keyPath = u"Drivers\\BuiltIn\\Earlier";
  loaded.index = 1;
  loaded.prefix = u"NOR";
  state.loadedDevices.push_back(loaded);
  return loaded.handle;
}

TestDeviceOptions LegacyOptions() {
  TestDeviceOptions options;
  options.legacy = true;
  return options;
}

// The payload without the shared-lock library, so that any lookup of it would show.
MemoryPayloadStore StoreWithoutLock(const TestPayload& payload) {
  std::vector<PayloadEntry> entries = payload.Store().entries();
  std::erase_if(entries, [](const PayloadEntry& e) { return e.id == FLASH_LOCK_MODULE_ID; });
  return MemoryPayloadStore(entries);
}

TEST(WriteDriverFilesTest, CurrentReleaseGetsExactlyTheTwoModuleFiles) {
  const TestPayload payload = TestPayload::Make(4096);
  TestDevice device;
  ASSERT_TRUE(WriteDriverFiles(device.platform(), StoreWithoutLock(payload), false));
  EXPECT_EQ(device.output(), "");
  for (const std::u16string_view file : {u"\\norfmd1.dll", u"\\norfmd2.dll"}) {
    EXPECT_EQ(device.ReadFile(file), payload.driver);
    EXPECT_TRUE(Hidden(device, file));
  }
  EXPECT_FALSE(device.FileExists(u"\\fsdcs.dll"));
  const std::vector<SimCall> creates = CallsOf(device, SimOp::OpenFileOrDevice);
  ASSERT_EQ(creates.size(), 2u);
  for (const SimCall& create : creates) {
    // Written only, not shared, always created, hidden.
    EXPECT_EQ(create.code, ACCESS_WRITE) << Utf16ToUtf8(create.path);
    EXPECT_EQ(create.share, SHARE_NONE);
    EXPECT_EQ(create.creation, CREATION_ALWAYS);
    EXPECT_EQ(create.attributes, ATTRIBUTE_HIDDEN);
    EXPECT_NE(create.result, INVALID_HANDLE);
  }
  EXPECT_EQ(CountCalls(device, SimOp::WriteToFile), 2u);
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u);
}

TEST(WriteDriverFilesTest, LegacyReleaseAlsoGetsTheSharedLockLibrary) {
  const TestPayload payload = TestPayload::Make(4096);
  TestDevice device(LegacyOptions());
  ASSERT_TRUE(WriteDriverFiles(device.platform(), payload.Store(), true));
  EXPECT_EQ(device.output(), "");
  EXPECT_EQ(device.ReadFile(u"\\norfmd1.dll"), payload.driver);
  EXPECT_EQ(device.ReadFile(u"\\norfmd2.dll"), payload.driver);
  EXPECT_EQ(device.ReadFile(u"\\fsdcs.dll"), payload.lock);
  EXPECT_TRUE(Hidden(device, u"\\fsdcs.dll"));
  EXPECT_EQ(CountCalls(device, SimOp::WriteToFile), 3u);
}

TEST(WriteDriverFilesTest, LegacyPayloadWithoutTheLibraryFailsAfterTheModules) {
  const TestPayload payload = TestPayload::Make(4096);
  TestDevice device(LegacyOptions());
  EXPECT_FALSE(WriteDriverFiles(device.platform(), StoreWithoutLock(payload), true));
  EXPECT_EQ(device.output(), "FindResource failed\n");
  EXPECT_TRUE(device.FileExists(u"\\norfmd1.dll"));
  EXPECT_TRUE(device.FileExists(u"\\norfmd2.dll"));
  EXPECT_FALSE(device.FileExists(u"\\fsdcs.dll"));
}

// An earlier run that ended with its drivers loaded: they hold the module files, so they go first.
TEST(WriteDriverFilesTest, DriversAnEarlierRunLeftLoadedAreUnloadedBeforeTheFilesAreWritten) {
  const TestPayload payload = TestPayload::Make(4096);
  TestDevice device(LegacyOptions());
  ASSERT_TRUE(WriteDriverFiles(device.platform(), payload.Store(), true));
  ASSERT_TRUE(InstallFlashDrivers(device.platform()));
  device.Restart();  // the run ended without a restart
  ASSERT_TRUE(Loaded(device, u"NOR1:"));
  ASSERT_TRUE(Loaded(device, u"NOR2:"));

  const TestPayload next = TestPayload::Make(8192);
  ASSERT_TRUE(WriteDriverFiles(device.platform(), next.Store(), true));
  EXPECT_EQ(device.output(), "");
  EXPECT_FALSE(Loaded(device, u"NOR1:"));
  EXPECT_FALSE(Loaded(device, u"NOR2:"));
  EXPECT_EQ(device.ReadFile(u"\\norfmd1.dll"), next.driver);
  EXPECT_EQ(device.ReadFile(u"\\norfmd2.dll"), next.driver);
  EXPECT_EQ(device.ReadFile(u"\\fsdcs.dll"), next.lock);
  EXPECT_EQ(CountCalls(device, SimOp::UnloadDeviceDriver), 2u);
  EXPECT_LT(test::LastCallOf(device, SimOp::UnloadDeviceDriver),
            test::FirstCallOf(device, SimOp::OpenFileOrDevice));
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u);

  // Without the driver's entry nothing is written, and nothing is unloaded either.
  ASSERT_TRUE(InstallFlashDrivers(device.platform()));
  std::vector<PayloadEntry> entries = next.Store().entries();
  std::erase_if(entries, [](const PayloadEntry& e) { return e.id == FLASH_DRIVER_MODULE_ID; });
  EXPECT_FALSE(WriteDriverFiles(device.platform(), MemoryPayloadStore(entries), true));
  EXPECT_TRUE(Loaded(device, u"NOR1:"));
  EXPECT_TRUE(Loaded(device, u"NOR2:"));
}

struct BlockedFileCase {
  const char* name;
  std::u16string_view blocked;  // a folder of this name stops the file from being created
  std::string message;
  std::vector<std::u16string_view> written;
};

class BlockedFileTest : public testing::TestWithParam<BlockedFileCase> {};

TEST_P(BlockedFileTest, AFileNotCreatedCountsAsZeroBytesAndStopsTheWrites) {
  const BlockedFileCase& c = GetParam();
  const TestPayload payload = TestPayload::Make(4096);
  TestDevice device(LegacyOptions());
  std::filesystem::create_directory(device.HostPath(c.blocked));
  EXPECT_FALSE(WriteDriverFiles(device.platform(), payload.Store(), true));
  EXPECT_EQ(device.output(), c.message);
  for (const std::u16string_view file : {u"\\norfmd1.dll", u"\\norfmd2.dll", u"\\fsdcs.dll"}) {
    const bool expected = std::find(c.written.begin(), c.written.end(), file) != c.written.end();
    EXPECT_EQ(device.FileExists(file), expected) << Utf16ToUtf8(file);
  }
  // A file that was not created is neither written nor closed.
  EXPECT_EQ(CountCalls(device, SimOp::WriteToFile), c.written.size());
  EXPECT_EQ(CountCalls(device, SimOp::CloseObject), c.written.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BlockedFileTest,
    testing::Values(BlockedFileCase{"FirstModule",
                                    u"\\norfmd1.dll",
                                    "Write file Norfmd1.dll failed: write 0 B, size 14336 B\n",
                                    {}},
                    BlockedFileCase{"SecondModule",
                                    u"\\norfmd2.dll",
                                    "Write file Norfmd2.dll failed: write 0 B, size 14336 B\n",
                                    {u"\\norfmd1.dll"}},
                    BlockedFileCase{"Library",
                                    u"\\fsdcs.dll",
                                    "Write file fsdcs.dll failed: write 0 B, size 3584 B\n",
                                    {u"\\norfmd1.dll", u"\\norfmd2.dll"}}),
    [](const testing::TestParamInfo<BlockedFileCase>& testInfo) { return testInfo.param.name; });

class InstallTest : public testing::Test {
 protected:
  explicit InstallTest(TestDeviceOptions options = {}) : device_(std::move(options)) {}
  void WriteFiles(bool legacy) {
    ASSERT_TRUE(WriteDriverFiles(device_.platform(), payload_.Store(), legacy));
  }
  const sim::RegistryValue* Value(std::u16string_view key, std::u16string_view name) {
    return device_.platform().registry().FindValue(key, name);
  }

  TestPayload payload_ = TestPayload::Make(4096);
  TestDevice device_;
};

TEST_F(InstallTest, RegistersAndLoadsBothRows) {
  WriteFiles(false);
  ASSERT_TRUE(InstallFlashDrivers(device_.platform()));
  EXPECT_EQ(device_.output(), "");

  struct Row {
    std::u16string_view key, dll, legacyName;
    std::uint32_t index;
  };
  for (const Row& row : {Row{u"Drivers\\BuiltIn\\NORFMD1", u"\\norfmd1.dll", u"NOR1:", 1},
                         Row{u"Drivers\\BuiltIn\\NORFMD2", u"\\norfmd2.dll", u"NOR2:", 2}}) {
    const sim::RegistryValue* dll = Value(row.key, u"Dll");
    const sim::RegistryValue* prefix = Value(row.key, u"Prefix");
    ASSERT_NE(dll, nullptr);
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(dll->type, REG_TYPE_TEXT);
    EXPECT_EQ(dll->data.size(), 26u);  // the terminator included
    EXPECT_EQ(device_.platform().registry().GetText(row.key, u"Dll"), row.dll);
    EXPECT_EQ(prefix->type, REG_TYPE_TEXT);
    EXPECT_EQ(prefix->data.size(), 8u);
    EXPECT_EQ(device_.platform().registry().GetText(row.key, u"Prefix"), u"NOR");
    EXPECT_EQ(device_.platform().registry().GetNumber(row.key, u"Index"), row.index);

    const auto& devices = device_.platform().state().loadedDevices;
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) {
      return std::u16string_view(d.legacyName) == row.legacyName;
    });
    ASSERT_NE(it, devices.end());
    EXPECT_EQ(it->keyPath, row.key);
    EXPECT_EQ(it->index, row.index);
  }
  EXPECT_EQ(device_.platform().registry().OpenKeyCount(), 0u);
  // Installation does not flush; only the removal does.
  EXPECT_EQ(device_.platform().registry().FlushCount(), 0u);
}

TEST_F(InstallTest, AnEarlierNor1IsUnloadedBeforeTheNewOneLoads) {
  WriteFiles(false);
  const std::uint32_t earlier = AddLoadedDevice(device_, u"NOR1:");
  ASSERT_TRUE(InstallFlashDrivers(device_.platform()));
  const std::vector<SimCall>& calls = device_.calls();
  const auto unload = std::find_if(calls.begin(), calls.end(), [earlier](const SimCall& c) {
    return c.op == SimOp::UnloadDeviceDriver && c.object == earlier && c.result == 1;
  });
  ASSERT_NE(unload, calls.end());
  EXPECT_LT(static_cast<std::size_t>(unload - calls.begin()),
            test::FirstCallOf(device_, SimOp::LoadDeviceDriver));
  const auto& devices = device_.platform().state().loadedDevices;
  EXPECT_TRUE(std::none_of(devices.begin(), devices.end(),
                           [&](const auto& d) { return d.handle == earlier; }));
  EXPECT_TRUE(Loaded(device_, u"NOR1:"));
  EXPECT_TRUE(Loaded(device_, u"NOR2:"));
}

// The first unload finds its device early; the second walk must still find NOR2:.
TEST_F(InstallTest, EarlierNor1AndNor2AreBothUnloaded) {
  WriteFiles(false);
  const std::uint32_t earlier1 = AddLoadedDevice(device_, u"NOR1:");
  const std::uint32_t earlier2 = AddLoadedDevice(device_, u"NOR2:");
  ASSERT_TRUE(InstallFlashDrivers(device_.platform()));
  EXPECT_EQ(device_.output(), "");
  const auto& devices = device_.platform().state().loadedDevices;
  EXPECT_TRUE(std::none_of(devices.begin(), devices.end(), [&](const auto& d) {
    return d.handle == earlier1 || d.handle == earlier2;
  }));
  EXPECT_TRUE(Loaded(device_, u"NOR1:"));
  EXPECT_TRUE(Loaded(device_, u"NOR2:"));
  EXPECT_EQ(device_.platform().OpenHandleCount(), 0u);
}

TEST_F(InstallTest, Row2LoadFailureLeavesNor1Loaded) {
  WriteFiles(false);
  std::filesystem::remove(device_.HostPath(u"\\norfmd2.dll"));
  EXPECT_FALSE(InstallFlashDrivers(device_.platform()));
  EXPECT_EQ(device_.output(), "\nMissing \\norfmd2.dll file!!\n");
  EXPECT_TRUE(Loaded(device_, u"NOR1:"));
  EXPECT_FALSE(Loaded(device_, u"NOR2:"));
  EXPECT_EQ(device_.platform().registry().OpenKeyCount(), 0u);
}

class LegacyInstallTest : public InstallTest {
 protected:
  LegacyInstallTest() : InstallTest(LegacyOptions()) {}
};

TEST_F(LegacyInstallTest, WithoutTheLibraryRow1FailsAndRow2IsNotAttempted) {
  WriteFiles(false);  // the library is not written, and a legacy device has none of its own
  EXPECT_FALSE(InstallFlashDrivers(device_.platform()));
  EXPECT_EQ(device_.output(), "\nMissing \\norfmd1.dll file!!\n");
  EXPECT_EQ(CountCalls(device_, SimOp::LoadDeviceDriver), 1u);
  EXPECT_EQ(device_.platform().registry().FindKey(u"Drivers\\BuiltIn\\NORFMD2"), nullptr);
  EXPECT_EQ(device_.platform().registry().OpenKeyCount(), 0u);
}

TEST_F(LegacyInstallTest, RemovalUndoesTheInstallationButKeepsTheLibrary) {
  WriteFiles(true);
  ASSERT_TRUE(InstallFlashDrivers(device_.platform()));
  RemoveFlashDrivers(device_.platform());
  EXPECT_EQ(device_.output(), "");
  EXPECT_FALSE(Loaded(device_, u"NOR1:"));
  EXPECT_FALSE(Loaded(device_, u"NOR2:"));
  sim::SimRegistry& registry = device_.platform().registry();
  EXPECT_EQ(registry.FindKey(u"Drivers\\BuiltIn\\NORFMD1"), nullptr);
  EXPECT_EQ(registry.FindKey(u"Drivers\\BuiltIn\\NORFMD2"), nullptr);
  EXPECT_NE(registry.FindKey(u"Drivers\\BuiltIn\\Serial"), nullptr);
  EXPECT_EQ(registry.FlushCount(), 1u);
  EXPECT_EQ(registry.OpenKeyCount(), 0u);
  EXPECT_FALSE(device_.FileExists(u"\\norfmd1.dll"));
  EXPECT_FALSE(device_.FileExists(u"\\norfmd2.dll"));
  EXPECT_EQ(device_.ReadFile(u"\\fsdcs.dll"), payload_.lock);
  // The devices go before their keys, the keys before the files.
  const std::size_t removal = test::LastCallOf(device_, SimOp::BeginDeviceSearch);
  const std::size_t lastUnload = test::LastCallOf(device_, SimOp::UnloadDeviceDriver);
  const std::size_t firstDelete = test::FirstCallOf(device_, SimOp::DeleteRegistryKey);
  const std::size_t flush = test::FirstCallOf(device_, SimOp::FlushRegistryKey);
  const std::size_t firstRemove = test::FirstCallOf(device_, SimOp::RemoveFile);
  EXPECT_LT(firstRemove, device_.calls().size());
  EXPECT_LT(removal, lastUnload);
  EXPECT_LT(lastUnload, firstDelete);
  EXPECT_LT(firstDelete, flush);
  EXPECT_LT(flush, firstRemove);
}

TEST(RemoveFlashDriversTest, NothingInstalledIsSilentAndChangesNothing) {
  TestDevice device;
  const std::string registryBefore = device.platform().registry().Save();
  const auto devicesBefore = device.platform().state().loadedDevices;
  RemoveFlashDrivers(device.platform());
  EXPECT_EQ(device.output(), "");
  EXPECT_EQ(device.platform().registry().Save(), registryBefore);
  EXPECT_EQ(device.platform().state().loadedDevices, devicesBefore);
  EXPECT_EQ(CountCalls(device, SimOp::UnloadDeviceDriver), 0u);
}

TEST(InstallFlashDriversTest, NoBuiltInKeyPassesBothRowsOverAndClosesNothing) {
  TestDeviceOptions options;
  options.registryText =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK]\n\"Version\"=\"V1.1\"\n";
  TestDevice device(options);
  EXPECT_TRUE(InstallFlashDrivers(device.platform()));
  EXPECT_EQ(device.output(), "");
  EXPECT_EQ(CountCalls(device, SimOp::CreateRegistryKey), 0u);
  EXPECT_EQ(CountCalls(device, SimOp::LoadDeviceDriver), 0u);
  EXPECT_EQ(CountCalls(device, SimOp::CloseRegistryKey), 0u);
}

struct UnloadCase {
  const char* name;
  std::u16string loadedName;
  bool unloaded;
};

class UnloadTest : public testing::TestWithParam<UnloadCase> {};

TEST_P(UnloadTest, UnloadsOnlyTheFirstDeviceWhoseLegacyNameIsExactlyTheWantedOne) {
  const UnloadCase& c = GetParam();
  TestDevice device;
  const std::uint32_t first = AddLoadedDevice(device, c.loadedName);
  const std::uint32_t second = AddLoadedDevice(device, c.loadedName);
  UnloadDriverByLegacyName(device.platform(), u"NOR1:");
  std::vector<std::uint32_t> handles;
  for (const auto& d : device.platform().state().loadedDevices) handles.push_back(d.handle);
  EXPECT_EQ(std::count(handles.begin(), handles.end(), first), c.unloaded ? 0 : 1);
  EXPECT_EQ(std::count(handles.begin(), handles.end(), second), 1);
  const std::vector<SimCall> searches = CallsOf(device, SimOp::BeginDeviceSearch);
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].code, DEVICE_SEARCH_BY_NAME);
  EXPECT_EQ(searches[0].path, u"*");
  EXPECT_TRUE(searches[0].out.given);
  EXPECT_EQ(searches[0].out.size, DEVICE_INFO_RECORD_SIZE);
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u) << "the search is ended on every way out";
}

INSTANTIATE_TEST_SUITE_P(Names, UnloadTest,
                         testing::Values(UnloadCase{"Exact", u"NOR1:", true},
                                         UnloadCase{"OtherCase", u"nor1:", false},
                                         UnloadCase{"WithoutColon", u"NOR1", false},
                                         UnloadCase{"OtherIndex", u"NOR2:", false}),
                         [](const testing::TestParamInfo<UnloadCase>& testInfo) {
                           return testInfo.param.name;
                         });

}  // namespace
}  // namespace fw
