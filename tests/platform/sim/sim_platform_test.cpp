// The simulated device as a whole: its folder, files, device manager, stores, console, programs
// and power, checked through the Platform operations the updater calls.
#include "platform/sim/sim_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/sim/device_folder.h"
#include "platform/text.h"
#include "tests/support/test_device.h"

namespace fw::sim {
namespace {
namespace fs = std::filesystem;
using test::TestDevice;
using test::TestDeviceOptions;
using ::testing::HasSubstr;

constexpr std::uint32_t GET_SECTOR_SIZE = 240;
constexpr std::uint32_t ERASE_BLOCK = 252;
constexpr std::uint32_t CLAIM_FLASH = 8000;
constexpr std::uint32_t ERASE_NAND_BLOCK = 8004;
constexpr std::uint32_t RESTART_DEVICE = 8008;
constexpr std::uint32_t READ_WRITE = ACCESS_READ | ACCESS_WRITE;

std::string HostRead(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A folder of its own for tests that make or break device folders themselves.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "fw-sim-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Registers a flash driver instance as the updater does: "Dll", "Prefix", "Index".
void RegisterFlashDriver(TestDevice& d, std::uint32_t index) {
  const std::u16string key = u"Drivers\\BuiltIn\\NORFMD" + Widen(std::to_string(index));
  const std::u16string dll = u"\\norfmd" + Widen(std::to_string(index)) + u".dll";
  d.platform().registry().SetText(key, u"Dll", dll);
  d.platform().registry().SetText(key, u"Prefix", u"NOR");
  d.platform().registry().SetNumber(key, u"Index", index);
  d.WriteFile(dll, std::vector<std::uint8_t>(64, 0x4D));
}

std::uint32_t LoadFlashDriver(TestDevice& d, std::uint32_t index) {
  RegisterFlashDriver(d, index);
  return d.platform().LoadDeviceDriver(u"Drivers\\BuiltIn\\NORFMD" + Widen(std::to_string(index)),
                                       0);
}

Handle Create(Platform& p, std::u16string_view path, std::uint32_t attributes = 0) {
  return p.OpenFileOrDevice(path, ACCESS_WRITE, SHARE_NONE, CREATION_ALWAYS, attributes);
}

bool WriteText(Platform& p, Handle file, std::u16string_view text) {
  std::uint32_t written = 0;
  const auto bytes = Utf16Le(text);
  return p.WriteToFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written) !=
             0 &&
         written == bytes.size();
}

// --- The device folder ---

TEST(DeviceFolderTest, InitMakesADeviceThatOpensAndRefusesAFolderInUse) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "current");
    TempFolder temp;
    const fs::path dir = temp.path() / "device";
    InitOptions init;
    init.legacy = legacy;
    if (legacy) init.geometry = test::SMALL_CHIPS;  // the default 16 MiB chips once is enough
    std::string error;
    ASSERT_TRUE(InitDeviceFolder(dir, init, &error)) << error;

    std::string chips[2];
    for (std::uint32_t n = 1; n <= 2; ++n) {
      const std::string& chip = chips[n - 1] = HostRead(dir / ("nor" + std::to_string(n) + ".bin"));
      ASSERT_EQ(chip.size(), init.geometry.ChipBytes());
      // Every byte of the small chips; a sample of the large ones keeps the test quick.
      const std::size_t step = legacy ? 1 : 97;
      bool same = true;
      for (std::size_t i = 0; i < chip.size(); i += step) {
        same = same && static_cast<std::uint8_t>(chip[i]) == InitialChipByte(n, i);
      }
      EXPECT_TRUE(same) << "chip " << n << " holds InitialChipByte everywhere";
    }
    // The boot loader of flash 1 is not what the older image left on flash 2.
    EXPECT_NE(chips[0].substr(0, 0xC0000), chips[1].substr(0, 0xC0000));
    EXPECT_GT(std::set<char>(chips[1].begin(), chips[1].begin() + 4096).size(), 200u);

    ScriptedConsole console;
    SimOptions options;
    options.console = &console;
    auto device = SimPlatform::Open(dir, options, &error);
    ASSERT_TRUE(device) << error;
    SimRegistry& reg = device->registry();
    EXPECT_EQ(
        reg.GetText(u"SYSTEM\\CurrentControlSet\\Services\\SNMP\\RFC1156Agent", u"SysObjectID"),
        u"1.3.6.1.4.1.5307.11.2640");
    EXPECT_EQ(reg.GetText(u"SOFTWARE\\QUENVIK", u"Version"), legacy ? u"V1.0" : u"V1.1");
    EXPECT_TRUE(reg.GetText(u"SOFTWARE\\QUENVIK", u"ModelName"));
    EXPECT_EQ(reg.GetNumber(u"Comm\\IXP4XXETHNPE1\\Parms\\TcpIp", u"EnableDHCP"), 1u);
    EXPECT_TRUE(reg.GetText(u"Comm\\IXP4XXETHNPE1\\Parms\\TcpIp", u"IpAddress"));
    EXPECT_EQ(reg.GetNumber(u"Comm\\IXP4XXETHNPE2\\Parms\\TcpIp", u"EnableDHCP"), 0u);
    for (const char16_t* name : {u"IpAddress", u"Subnetmask", u"DefaultGateway", u"DNS", u"WINS"}) {
      const RegistryValue* v = reg.FindValue(u"Comm\\IXP4XXETHNPE2\\Parms\\TcpIp", name);
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->type, REG_TYPE_TEXT);
    }
    const RegistryValue* dns = reg.FindValue(u"Comm\\PCI\\RTL81391\\Parms\\TcpIp", u"DNS");
    ASSERT_NE(dns, nullptr);
    EXPECT_EQ(dns->type, REG_TYPE_MULTI_TEXT);
    const auto dnsText =
        std::u16string(reinterpret_cast<const char16_t*>(dns->data.data()), dns->data.size() / 2);
    EXPECT_EQ(std::count(dnsText.begin(), dnsText.end(), u'\0'), 3) << "two servers and the end";
    ASSERT_NE(reg.FindKey(u"SOFTWARE\\QUENVIK\\STARTUP"), nullptr);
    EXPECT_EQ(reg.FindKey(u"SOFTWARE\\QUENVIK\\STARTUP")->values.size(), 3u);

    const auto exists = [&](const char* path) { return fs::exists(dir / "files" / path); };
    EXPECT_TRUE(exists("Windows/reboot.exe"));
    EXPECT_EQ(exists("Windows/fsdcs.dll"), !legacy);
    for (const char* file : {"lan1", "lan2", "lan3", "autolaunch"}) {
      EXPECT_TRUE(exists((std::string("NANDFlash/") + file).c_str())) << file;
    }
    const std::string lan2 = HostRead(dir / "files" / "NANDFlash" / "lan2");
    EXPECT_EQ(lan2.substr(0, 4), std::string("N\0\n\0", 4)) << "UTF-16LE, no byte-order mark";

    // Every boot device is a driver the device manager can load again from its key.
    DeviceState& state = device->state();
    ASSERT_FALSE(state.bootDevices.empty());
    EXPECT_EQ(state.loadedDevices, state.bootDevices);
    for (const LoadedDevice& boot : std::vector<LoadedDevice>(state.bootDevices)) {
      ASSERT_EQ(device->UnloadDeviceDriver(boot.handle), 1);
      EXPECT_NE(device->LoadDeviceDriver(boot.keyPath, 0), 0u) << Utf16ToUtf8(boot.keyPath);
      EXPECT_EQ(state.loadedDevices.back().legacyName, boot.legacyName);
    }
    device.reset();

    EXPECT_FALSE(InitDeviceFolder(dir, init, &error));
    EXPECT_THAT(error, HasSubstr("not empty"));
  }
}

TEST(DeviceFolderTest, OpenRefusesAFolderThatIsNotAUsableDevice) {
  const struct {
    const char* what;
    void (*spoil)(const fs::path& dir);
    const char* error;
  } cases[] = {
      {"no registry", [](const fs::path& d) { fs::remove(d / "registry.reg"); }, "registry.reg"},
      {"no files", [](const fs::path& d) { fs::remove_all(d / "files"); }, "files"},
      {"no state", [](const fs::path& d) { fs::remove(d / "state"); }, "state"},
      {"no chip 1", [](const fs::path& d) { fs::remove(d / "nor1.bin"); }, "nor1.bin"},
      {"short chip 2",
       [](const fs::path& d) {
         fs::resize_file(d / "nor2.bin", fs::file_size(d / "nor2.bin") - 1);
       },
       "nor2.bin"},
      {"geometry beyond the chips",
       [](const fs::path& d) {
         std::string state = HostRead(d / "state");
         state.replace(state.find("block_count=16"), 14, "block_count=99");
         std::ofstream(d / "state") << state;
       },
       "nor1.bin"},
      {"malformed registry",
       [](const fs::path& d) {
         std::ofstream(d / "registry.reg") << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=bogus\n";
       },
       "registry.reg line 4:"},
      {"malformed state",
       [](const fs::path& d) { std::ofstream(d / "state") << "restarts=0\n\nrestarts=zero\n"; },
       "state line 3:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    InitOptions init;
    init.geometry = test::SMALL_CHIPS;
    std::string error;
    ASSERT_TRUE(InitDeviceFolder(temp.path(), init, &error)) << error;
    c.spoil(temp.path());
    ScriptedConsole console;
    SimOptions options;
    options.console = &console;
    EXPECT_EQ(SimPlatform::Open(temp.path(), options, &error), nullptr);
    EXPECT_THAT(error, HasSubstr(c.error));
    EXPECT_THAT(error, HasSubstr(temp.path().string())) << "names the file";
  }
}

// --- Files ---

TEST(SimFilesTest, AlwaysCreateReplacesAndOpensFailWhereNoFileCanBe) {
  TestDevice d;
  SimPlatform& p = d.platform();
  d.WriteFile(u"\\NANDFlash\\lan2", std::vector<std::uint8_t>(66, 'x'));
  const Handle file = Create(p, u"\\nandflash\\LAN2");
  ASSERT_NE(file, INVALID_HANDLE);
  ASSERT_TRUE(WriteText(p, file, u"Y\n"));
  ASSERT_TRUE(WriteText(p, file, u"\n"));
  EXPECT_EQ(p.CloseObject(file), 1);
  EXPECT_EQ(d.ReadFile(u"\\NANDFlash\\lan2"), Utf16Le(u"Y\n\n"));
  EXPECT_FALSE(fs::exists(d.HostPath(u"\\nandflash")));

  const struct {
    const char16_t* path;
    std::uint32_t creation;
  } refused[] = {
      {u"\\NANDFlash", CREATION_ALWAYS},        // a folder
      {u"\\NoSuchFolder\\x", CREATION_ALWAYS},  // no folder to hold it
      {u"\\NANDFlash\\none", CREATION_OPEN_EXISTING},  // nothing to open
      {u"\\..\\outside", CREATION_ALWAYS},      // never beyond the root
      {u"\\NANDFlash\\x", 1},                 // a creation mode the device does not offer here
  };
  for (const auto& c : refused) {
    EXPECT_EQ(p.OpenFileOrDevice(c.path, ACCESS_WRITE, SHARE_NONE, c.creation, 0), INVALID_HANDLE)
        << Utf16ToUtf8(c.path);
  }
  EXPECT_FALSE(fs::exists(d.dir() / "outside"));
  EXPECT_EQ(p.OpenHandleCount(), 0u);
}

TEST(SimFilesTest, AFileOpenWithoutSharingIsNotOpenedOrRemovedAgain) {
  TestDevice d;
  SimPlatform& p = d.platform();
  const Handle first = Create(p, u"\\NANDFlash\\lan1");
  ASSERT_NE(first, INVALID_HANDLE);
  EXPECT_EQ(Create(p, u"\\NANDFLASH\\lan1"), INVALID_HANDLE);
  EXPECT_EQ(p.RemoveFile(u"\\NANDFlash\\lan1"), 0);
  EXPECT_EQ(p.CloseObject(first), 1);
  EXPECT_EQ(p.CloseObject(first), 0) << "closed once";
  EXPECT_EQ(p.RemoveFile(u"\\NANDFlash\\lan1"), 1);
  EXPECT_FALSE(d.FileExists(u"\\NANDFlash\\lan1"));
  EXPECT_EQ(p.RemoveFile(u"\\NANDFlash\\lan1"), 0);
}

TEST(SimFilesTest, TheHiddenAttributeOutlivesRunsUntilTheFileIsRemoved) {
  TestDevice d;
  const auto hidden = [&d](std::u16string_view path) {
    for (const std::u16string& h : d.platform().state().hiddenFiles) {
      if (EqualsIgnoreCase(h, path)) return true;
    }
    return false;
  };
  ASSERT_EQ(d.platform().CloseObject(Create(d.platform(), u"\\norfmd1.dll", ATTRIBUTE_HIDDEN)),
            1);
  ASSERT_EQ(d.platform().CloseObject(Create(d.platform(), u"\\plain.txt")), 1);
  EXPECT_TRUE(hidden(u"\\norfmd1.dll"));
  EXPECT_FALSE(hidden(u"\\plain.txt"));
  d.Restart();
  ASSERT_TRUE(hidden(u"\\norfmd1.dll"));
  // Replacing the file keeps the attribute; removing it ends it.
  ASSERT_EQ(d.platform().CloseObject(Create(d.platform(), u"\\NORFMD1.DLL")), 1);
  EXPECT_TRUE(hidden(u"\\norfmd1.dll"));
  EXPECT_EQ(d.platform().state().hiddenFiles.size(), 1u);
  ASSERT_EQ(d.platform().RemoveFile(u"\\Norfmd1.dll"), 1);
  d.Restart();
  EXPECT_FALSE(hidden(u"\\norfmd1.dll"));
}

// --- Device manager ---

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
    if (c.dllBytes != NONE) d.WriteFile(module, std::vector<std::uint8_t>(c.dllBytes, 0x4D));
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
  const Handle flash1 = p.OpenFileOrDevice(u"nor1:", READ_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, 0);
  const Handle flash2 = p.OpenFileOrDevice(u"NOR2:", READ_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, 0);
  const Handle serial = p.OpenFileOrDevice(u"COM1:", READ_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, 0);
  ASSERT_NE(flash1, INVALID_HANDLE);
  ASSERT_NE(flash2, INVALID_HANDLE);
  ASSERT_NE(serial, INVALID_HANDLE);
  EXPECT_EQ(p.OpenFileOrDevice(u"NOR3:", READ_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, 0), INVALID_HANDLE);

  std::uint32_t value = 0;
  std::uint32_t returned = 99;
  EXPECT_NE(p.ControlDevice(flash1, GET_SECTOR_SIZE, nullptr, 0, &value, 4, &returned), 0);
  EXPECT_EQ(value, test::SMALL_CHIPS.sectorSize);
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(p.ControlDevice(serial, GET_SECTOR_SIZE, nullptr, 0, &value, 4, &returned), 0);
  EXPECT_EQ(returned, 0u);

  // Block 15 exists on both chips; the erase reaches only the chip of the device it went to.
  const std::uint32_t block = 15;
  const std::size_t offset = block * test::SMALL_CHIPS.blockSize;
  ASSERT_NE(p.ControlDevice(flash2, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr), 0);
  EXPECT_EQ(d.platform().chip(2)[offset], 0xFF);
  EXPECT_EQ(d.platform().chip(1)[offset], InitialChipByte(1, offset));

  // Unloaded, the device is gone for the handles opened on it too.
  EXPECT_EQ(p.UnloadDeviceDriver(nor2), 1);
  EXPECT_EQ(p.UnloadDeviceDriver(nor2), 0);
  EXPECT_EQ(p.ControlDevice(flash2, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr), 0);
  EXPECT_EQ(p.OpenFileOrDevice(u"NOR2:", READ_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, 0), INVALID_HANDLE);
  for (Handle h : {flash1, flash2, serial}) EXPECT_EQ(p.CloseObject(h), 1);
  EXPECT_EQ(p.OpenHandleCount(), 0u);
}

TEST(SimDeviceManagerTest, ALoadedDriverStaysLoadedUntilTheDeviceRestarts) {
  TestDevice d;
  ASSERT_NE(LoadFlashDriver(d, 1), 0u);
  const auto loaded = [&d](std::u16string_view name) {
    for (const LoadedDevice& device : d.platform().state().loadedDevices) {
      if (device.legacyName == name) return true;
    }
    return false;
  };
  d.Restart();  // a run that ended without removing its driver
  EXPECT_TRUE(loaded(u"NOR1:"));

  SimPlatform& p = d.platform();
  p.registry().SetNumber(u"Probe", u"Kept", 1);
  const Handle flash1 = p.OpenFileOrDevice(u"NOR1:", READ_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, 0);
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

// --- Stores ---

TEST(SimStoresTest, DismountingNandfsTakesNandFlashAwayForTheRun) {
  TestDevice d;
  SimPlatform& p = d.platform();
  EXPECT_EQ(p.OpenStorageStore(u"USB1:"), INVALID_HANDLE);
  const Handle disk = p.OpenStorageStore(u"DSK1:");
  const Handle nand = p.OpenStorageStore(u"nandfs");
  ASSERT_NE(disk, INVALID_HANDLE);
  ASSERT_NE(nand, INVALID_HANDLE);
  const Handle open = Create(p, u"\\NANDFlash\\open");
  ASSERT_NE(open, INVALID_HANDLE);

  EXPECT_EQ(p.DismountStorageStore(disk), 1);
  const Handle still = p.OpenFileOrDevice(u"\\NANDFlash\\lan1", ACCESS_READ, 0, CREATION_OPEN_EXISTING, 0);
  EXPECT_NE(still, INVALID_HANDLE) << "DSK1: leaves the files alone";
  EXPECT_EQ(p.CloseObject(still), 1);
  EXPECT_EQ(p.DismountStorageStore(nand), 1);
  EXPECT_EQ(p.DismountStorageStore(nand), 0) << "already dismounted";
  EXPECT_TRUE(d.platform().storeDismounted(u"NANDFS"));
  EXPECT_EQ(p.OpenFileOrDevice(u"\\NANDFlash\\lan1", ACCESS_READ, 0, CREATION_OPEN_EXISTING, 0),
            INVALID_HANDLE);
  EXPECT_EQ(Create(p, u"\\nandflash\\lan1"), INVALID_HANDLE);
  EXPECT_EQ(p.RemoveFile(u"\\NANDFlash\\lan1"), 0);
  EXPECT_FALSE(WriteText(p, open, u"x")) << "a file open on the store is gone with it";
  Handle process = 0;
  EXPECT_EQ(p.StartProgram(u"\\NANDFlash\\hmi\\panel.exe", u"", 0, &process), 0);
  const Handle elsewhere = Create(p, u"\\norfmd1.dll");
  EXPECT_NE(elsewhere, INVALID_HANDLE);
  for (Handle h : {disk, nand, open, elsewhere}) EXPECT_EQ(p.CloseObject(h), 1);
  EXPECT_TRUE(d.FileExists(u"\\NANDFlash\\lan1"));

  d.Restart();
  const Handle again =
      d.platform().OpenFileOrDevice(u"\\NANDFlash\\lan1", ACCESS_READ, 0, CREATION_OPEN_EXISTING, 0);
  EXPECT_NE(again, INVALID_HANDLE) << "a restart mounts the store again";
  d.platform().CloseObject(again);

  d.platform().state().stores.clear();
  d.Restart();
  EXPECT_EQ(d.platform().OpenStorageStore(u"NANDFS"), INVALID_HANDLE);
}

// --- Console ---

TEST(SimConsoleTest, OutputIsUtf8FromWideAndLatin1Text) {
  const struct {
    std::u16string wide;
    std::string utf8;
  } wideCases[] = {
      {u"Reboot now? (Y/N)", "Reboot now? (Y/N)"},
      {u"\t\t\t\t 50%\r", "\t\t\t\t 50%\r"},
      {u"gr\u00f6\u00dfe \u20ac",
       "gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(1, char16_t{0xD800}) + u"x", "\xef\xbf\xbdx"},
  };
  for (const auto& c : wideCases) {
    TestDevice d;
    d.platform().ConsolePrint(std::u16string_view(c.wide));
    EXPECT_EQ(d.output(), c.utf8);
  }
  TestDevice d;
  d.platform().ConsolePrint(std::string_view("caf\xe9 (Y/N)?"));
  EXPECT_EQ(d.output(), "caf\xc3\xa9 (Y/N)?");
}

TEST(SimConsoleTest, InputIsDecodedFromUtf8IntoWideCharacters) {
  constexpr std::int32_t END = CONSOLE_END_OF_INPUT;
  const struct {
    std::string input;
    std::vector<std::int32_t> chars;  // what successive reads give
  } cases[] = {
      {"Yn\r\n", {'Y', 'n', '\r', '\n', END, END}},
      {"\xc3\xa9", {0xE9, END}},
      {"\xe2\x82\xac!", {0x20AC, '!', END}},
      {"\xf0\x9f\x98\x80y", {0xD83D, 0xDE00, 'y', END}},
      {"\xffY", {0xFFFD, 'Y', END}},
      {"\xc3Y", {0xFFFD, 'Y', END}},
      {"\xc0\x80", {0xFFFD, 0xFFFD, END}},              // an overlong form
      {"\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD, END}},  // a surrogate spelled in UTF-8
      {"\xe2\x82", {0xFFFD, 0xFFFD, END}},              // cut short by the end
      {"", {END, END}},
  };
  for (const auto& c : cases) {
    TestDeviceOptions options;
    options.input = c.input;
    TestDevice d(options);
    std::vector<std::int32_t> read;
    for (std::size_t i = 0; i < c.chars.size(); ++i) read.push_back(d.platform().ConsoleReadChar());
    EXPECT_EQ(read, c.chars) << "input of " << c.input.size() << " bytes";
  }
}

// --- Programs and time ---

TEST(SimProgramsTest, RebootProgramRunsForThreePollsAndOthersEndAtOnce) {
  TestDevice d;
  SimPlatform& p = d.platform();
  Handle reboot = 0;
  ASSERT_EQ(p.StartProgram(u"\\windows\\reboot.exe", u"1", PROCESS_NEW_CONSOLE, &reboot), 1);
  std::vector<std::uint32_t> codes;
  std::uint32_t code = EXIT_CODE_STILL_ACTIVE;
  while (code == EXIT_CODE_STILL_ACTIVE && codes.size() < 10) {
    ASSERT_EQ(p.QueryExitCode(reboot, &code), 1);
    codes.push_back(code);
    p.Pause(100);
  }
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{EXIT_CODE_STILL_ACTIVE, EXIT_CODE_STILL_ACTIVE, EXIT_CODE_STILL_ACTIVE, 0}));
  EXPECT_EQ(d.platform().pauses(), (std::vector<std::uint32_t>(4, 100)));
  EXPECT_TRUE(d.platform().rebootRequested());
  EXPECT_EQ(d.platform().state().rebootRequests, 1u);
  EXPECT_EQ(p.CloseObject(reboot), 1);
  EXPECT_EQ(p.QueryExitCode(reboot, &code), 0) << "closed";

  Handle other = 0;
  ASSERT_EQ(p.StartProgram(u"\\NANDFlash\\hmi\\panel.exe", u"", 0, &other), 1);
  ASSERT_EQ(p.QueryExitCode(other, &code), 1);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(p.StartProgram(u"\\windows\\missing.exe", u"", 0, &other), 0);
  EXPECT_EQ(p.StartProgram(u"\\windows", u"", 0, &other), 0) << "a folder is no program";
  EXPECT_EQ(d.platform().state().rebootRequests, 1u);
}

// --- Flash board wiring ---

TEST(SimFlashBoardTest, ALowLevelFormatWipesTheNandFileSystemButKeepsItsFolder) {
  TestDevice d;
  SimPlatform& p = d.platform();
  ASSERT_NE(LoadFlashDriver(d, 1), 0u);
  ASSERT_EQ(p.CloseObject(Create(p, u"\\NANDFlash\\secret", ATTRIBUTE_HIDDEN)), 1);
  ASSERT_EQ(p.CloseObject(Create(p, u"\\norfmd1.dll", ATTRIBUTE_HIDDEN)), 1);
  const Handle flash1 = p.OpenFileOrDevice(u"NOR1:", READ_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, 0);
  for (std::uint32_t block = 0; block < 2048; ++block) {
    ASSERT_NE(p.ControlDevice(flash1, ERASE_NAND_BLOCK, &block, 4, nullptr, 0, nullptr), 0);
    if (block == 2046) {
      EXPECT_TRUE(d.FileExists(u"\\NANDFlash\\lan1")) << "not before the last";
    }
  }
  EXPECT_TRUE(fs::is_directory(d.HostPath(u"\\NANDFlash")));
  EXPECT_TRUE(fs::is_empty(d.HostPath(u"\\NANDFlash")));
  EXPECT_TRUE(d.FileExists(u"\\Windows\\reboot.exe"));
  EXPECT_EQ(d.platform().state().hiddenFiles, std::vector<std::u16string>{u"\\norfmd1.dll"});
  EXPECT_EQ(d.platform().state().nandFormats, 1u);
}

TEST(SimFlashBoardTest, AClaimMarkerLeftSetIsNotWaitedForWithoutRealPauses) {
  TempFolder temp;
  InitOptions init;
  init.geometry = test::SMALL_CHIPS;
  std::string error;
  ASSERT_TRUE(InitDeviceFolder(temp.path(), init, &error)) << error;
  for (const bool notices : {true, false}) {
    ScriptedConsole console;
    std::ostringstream waitNotices;
    SimOptions options;
    options.console = &console;
    options.waitNotices = notices ? &waitNotices : nullptr;
    auto device = SimPlatform::Open(temp.path(), options, &error);
    ASSERT_TRUE(device) << error;
    device->state().claimMarker = 0x5A5A5A5A;  // as an earlier run's driver left it
    device->registry().SetText(u"Drivers\\BuiltIn\\NORFMD1", u"Dll", u"fsdcs.dll");
    device->registry().SetText(u"Drivers\\BuiltIn\\NORFMD1", u"Prefix", u"NOR");
    ASSERT_NE(device->LoadDeviceDriver(u"Drivers\\BuiltIn\\NORFMD1", 0), 0u);
    const Handle flash1 =
        device->OpenFileOrDevice(u"NOR1:", READ_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, 0);
    EXPECT_EQ(device->ControlDevice(flash1, CLAIM_FLASH, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(device->state().claimMarker, 0x5A5A5A5Au);
    if (notices) {
      EXPECT_THAT(waitNotices.str(), HasSubstr("claim marker"));
      EXPECT_THAT(waitNotices.str(), HasSubstr("not waited for"));
    }
  }
}

// --- Power ---

// Everything an updater could still try once the power is gone; none of it may reach the device.
void TryEverything(TestDevice& d, Handle file, Handle flash1) {
  SimPlatform& p = d.platform();
  RegKey key = 0;
  EXPECT_NE(p.CreateRegistryKey(ROOT_LOCAL_MACHINE, u"After", &key), REG_SUCCESS);
  EXPECT_NE(p.OpenRegistryKey(ROOT_LOCAL_MACHINE, u"SOFTWARE\\QUENVIK", &key), REG_SUCCESS);
  EXPECT_EQ(p.OpenFileOrDevice(u"\\after", ACCESS_WRITE, 0, CREATION_ALWAYS, 0), INVALID_HANDLE);
  EXPECT_FALSE(WriteText(p, file, u"late"));
  EXPECT_EQ(p.RemoveFile(u"\\NANDFlash\\lan1"), 0);
  const std::uint32_t block = 15;
  EXPECT_EQ(p.ControlDevice(flash1, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr), 0);
  EXPECT_EQ(p.LoadDeviceDriver(u"Drivers\\BuiltIn\\NORFMD2", 0), 0u);
  DeviceInfoRecord record{};
  record.size = DEVICE_INFO_RECORD_SIZE;
  EXPECT_EQ(p.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, u"*", &record), 0);
  EXPECT_EQ(p.UnloadDeviceDriver(d.platform().state().loadedDevices.front().handle), 0);
  EXPECT_EQ(p.OpenStorageStore(u"NANDFS"), INVALID_HANDLE);
  p.ConsolePrint(std::u16string_view(u"lost"));
  p.ConsolePrint(std::string_view("lost"));
  EXPECT_EQ(p.ConsoleReadChar(), CONSOLE_END_OF_INPUT);
  Handle process = 0;
  EXPECT_EQ(p.StartProgram(u"\\windows\\reboot.exe", u"1", PROCESS_NEW_CONSOLE, &process), 0);
  p.Pause(1000);
  EXPECT_EQ(p.CloseObject(file), 0);
}

TEST(SimPowerTest, AfterTheCutNothingChangesAndTheDeviceComesUpWithoutDrivers) {
  const struct {
    const char* what;
    Fault fault;
    std::uint32_t writesBeforeCut;  // file writes that happen
    std::uint32_t erasesBeforeCut;  // flash requests that happen
  } cases[] = {
      {"during a file write", {FaultKind::PowerFile, 0, 2, 0}, 2, 0},
      {"during a flash request", {FaultKind::Power, 0, 1, 0}, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDeviceOptions options;
    options.input = "YYY";
    options.faults = {c.fault};
    TestDevice d(options);
    SimPlatform& p = d.platform();
    ASSERT_NE(LoadFlashDriver(d, 1), 0u);
    RegisterFlashDriver(d, 2);
    const Handle flash1 = p.OpenFileOrDevice(u"NOR1:", READ_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, 0);
    const Handle file = Create(p, u"\\NANDFlash\\lan1");
    ASSERT_NE(file, INVALID_HANDLE);
    ASSERT_EQ(p.ConsoleReadChar(), 'Y');

    std::uint32_t writes = 0;
    while (!d.platform().poweredOff() && writes < 3 && WriteText(p, file, u"line\n")) ++writes;
    std::uint32_t erases = 0;
    for (std::uint32_t block = 13; !d.platform().poweredOff() && block < 16; ++block) {
      if (p.ControlDevice(flash1, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr) != 0) ++erases;
    }
    ASSERT_TRUE(d.platform().poweredOff());
    EXPECT_EQ(writes, c.writesBeforeCut);
    EXPECT_EQ(erases, c.erasesBeforeCut);

    const std::string output = d.output();
    const std::vector<std::uint8_t> chip1(d.platform().chip(1).begin(), d.platform().chip(1).end());
    const std::vector<std::uint8_t> chip2(d.platform().chip(2).begin(), d.platform().chip(2).end());
    const std::string registry = d.platform().registry().Save();
    const std::vector<std::uint8_t> lan1 = d.ReadFile(u"\\NANDFlash\\lan1");
    EXPECT_EQ(lan1.size(), writes * 10u);
    TryEverything(d, file, flash1);
    EXPECT_EQ(d.output(), output);
    EXPECT_TRUE(d.platform().pauses().empty());

    d.Restart();
    DeviceState& state = d.platform().state();
    EXPECT_EQ(state.powerLosses, 1u);
    EXPECT_EQ(state.loadedDevices, state.bootDevices) << "no flash driver after the restart";
    EXPECT_EQ(state.claimMarker, 0u);
    EXPECT_TRUE(std::equal(chip1.begin(), chip1.end(), d.platform().chip(1).begin()));
    EXPECT_TRUE(std::equal(chip2.begin(), chip2.end(), d.platform().chip(2).begin()));
    EXPECT_EQ(d.platform().registry().Save(), registry);
    EXPECT_EQ(d.ReadFile(u"\\NANDFlash\\lan1"), lan1);
    EXPECT_FALSE(d.FileExists(u"\\after"));
    EXPECT_FALSE(d.platform().poweredOff());
  }
}

// --- Trace ---

TEST(SimTraceTest, EveryCallIsOneLineWithItsArgumentsAndResult) {
  TestDevice d;
  SimPlatform& p = d.platform();
  ASSERT_NE(LoadFlashDriver(d, 1), 0u);
  const Handle flash1 = p.OpenFileOrDevice(u"NOR1:", READ_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, 0);
  p.ConsolePrint(std::u16string_view(u"\\norfmd1.dll \"done\"\n"));
  p.Pause(100);
  RegKey key = 0;
  p.OpenRegistryKey(ROOT_LOCAL_MACHINE, u"SOFTWARE\\QUENVIK", &key);
  std::vector<std::string> lines;
  std::istringstream trace(d.trace());
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_THAT(lines[0],
              ::testing::StartsWith("LoadDeviceDriver(\"Drivers\\BuiltIn\\NORFMD1\", 0) = "));
  EXPECT_EQ(lines[1],
            "OpenFileOrDevice(\"NOR1:\", 0xc0000000, 0, 3, 0) = " + std::to_string(flash1));
  EXPECT_EQ(lines[2], "ConsolePrint(\"\\norfmd1.dll \\\"done\\\"\\n\")");
  EXPECT_EQ(lines[3], "Pause(100)");
  EXPECT_EQ(lines[4],
            "OpenRegistryKey(0x80000002, \"SOFTWARE\\QUENVIK\") = 0, key " + std::to_string(key));
}

}  // namespace
}  // namespace fw::sim
