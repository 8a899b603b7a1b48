// A device folder made by init and opened again: what a new device holds, and the folders that
// are refused with the file named.
#include "platform/sim/device_folder.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <set>

#include "platform/sim/sim_platform.h"
#include "tests/platform/sim/sim_test_helpers.h"
#include "tests/support/temp_folder.h"

namespace fw::sim {
namespace {
namespace fs = std::filesystem;
using test::TempFolder;
using ::testing::HasSubstr;

TEST(DeviceFolderTest, InitMakesADeviceThatOpensAndRefusesAFolderInUse) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "current");
    TempFolder temp;
    const fs::path dir = temp.path() / "device";
    InitOptions init;
    init.legacy = legacy;
    if (legacy) init.geometry = test::SMALL_CHIPS;  // the default 16 MiB chips once is enough
    const Expected<void> made = InitDeviceFolder(dir, init);
    ASSERT_TRUE(made) << made.error();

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
    auto opened = SimPlatform::Open(dir, options);
    ASSERT_TRUE(opened) << opened.error();
    std::unique_ptr<SimPlatform> device = std::move(*opened);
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

    const Expected<void> again = InitDeviceFolder(dir, init);
    EXPECT_FALSE(again);
    EXPECT_THAT(again.error(), HasSubstr("not empty"));
  }
}

// A signal before the device is whole: nothing is left, neither the temporary folder nor the
// parents made for the device, nor anything in an empty folder that was there.
TEST(DeviceFolderTest, InitStoppedBySignalLeavesNothing) {
  TempFolder temp;
  fs::create_directory(temp.path() / "empty");
  const volatile std::sig_atomic_t stop = SIGTERM;
  for (const fs::path& dir : {temp.path() / "sub" / "deep" / "dev", temp.path() / "empty"}) {
    SCOPED_TRACE(dir.string());
    InitOptions init;
    init.geometry = test::SMALL_CHIPS;
    init.stop = &stop;
    EXPECT_THAT(InitDeviceFolder(dir, init).error(), HasSubstr("a signal stopped"));
    std::set<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
      left.insert(fs::relative(entry.path(), temp.path()).string());
    }
    EXPECT_EQ(left, std::set<std::string>{"empty"});
  }
}

// A temporary folder that a killed init left goes at the next init beside it; one that a live
// init holds, anything else of that look, and what a link there leads to stay.
TEST(DeviceFolderTest, InitRemovesTheTemporaryFoldersOfInitsThatAreGone) {
  TempFolder temp;
  const fs::path& parent = temp.path();
  for (const char* name : {".init-gone01", ".init-held01", ".init-longer-name", "outside"}) {
    fs::create_directory(parent / name);
    std::ofstream(parent / name / "nor1.bin") << "part of a device";
  }
  fs::create_directory_symlink(parent / "outside", parent / ".init-link01");
  const int held = ::open((parent / ".init-held01").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  InitOptions init;
  init.geometry = test::SMALL_CHIPS;
  ASSERT_EQ(InitDeviceFolder(parent / "dev", init).error(), "");
  ::close(held);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(parent)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{".init-held01", ".init-link01", ".init-longer-name",
                                          "dev", "outside"}));
  EXPECT_TRUE(fs::exists(parent / "outside" / "nor1.bin"));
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
    const Expected<void> made = InitDeviceFolder(temp.path(), init);
    ASSERT_TRUE(made) << made.error();
    c.spoil(temp.path());
    ScriptedConsole console;
    SimOptions options;
    options.console = &console;
    const auto opened = SimPlatform::Open(temp.path(), options);
    ASSERT_FALSE(opened);
    EXPECT_THAT(opened.error(), HasSubstr(c.error));
    EXPECT_THAT(opened.error(), HasSubstr(temp.path().string())) << "names the file";
  }
}

}  // namespace
}  // namespace fw::sim
