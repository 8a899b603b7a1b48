// The device state file: round trips, what a person may write, and the lines it refuses.
#include "platform/sim/device_state.h"

#include <gtest/gtest.h>

namespace fw::sim {
namespace {

LoadedDevice Device(std::u16string name, std::uint32_t handle, std::u16string key) {
  LoadedDevice d;
  d.legacyName = std::move(name);
  d.handle = handle;
  d.keyPath = std::move(key);
  d.prefix = d.legacyName.substr(0, 3);
  d.index = static_cast<std::uint32_t>(d.legacyName[3] - u'0');
  return d;
}

TEST(DeviceStateTest, NewStateHasEveryNandBlockUnerasedAndBothStores) {
  const DeviceState state;
  ASSERT_EQ(state.nandErased.size(), 2048u);
  for (bool erased : state.nandErased) EXPECT_FALSE(erased);
  EXPECT_EQ(state.stores, (std::vector<std::u16string>{u"DSK1:", u"NANDFS"}));
}

TEST(DeviceStateTest, SerializedStateParsesBackEqual) {
  DeviceState busy;
  busy.geometry = {2048, 0x40000, 64};
  busy.claimMarker = 0xFFFFFFFF;
  busy.restarts = 3;
  busy.rebootRequests = 2;
  busy.powerLosses = 1;
  busy.nandFormats = 4;
  for (std::uint32_t b : {0u, 1u, 2u, 7u, 100u, 2047u}) busy.nandErased[b] = true;
  busy.damagedImage = ImageDamage{2, 70, true};
  busy.hiddenFiles = {u"\\norfmd1.dll", u"\\NANDFlash\\größe x=1"};
  busy.loadedDevices = {Device(u"COM1:", 4096, u"Drivers\\BuiltIn\\Serial"),
                        Device(u"NOR2:", 4200, u"Drivers\\BuiltIn\\NOR FMD 2")};
  busy.bootDevices = {Device(u"COM1:", 4096, u"Drivers\\BuiltIn\\Serial")};
  busy.nextDeviceHandle = 4201;
  busy.stores = {u"NANDFS"};
  busy.timing = {1500000, 400, 12, 3500};
  busy.installedImage = InstalledImage{20000000, 0x0012ABCD, "VX-2650-CE", "V1.4 beta",
                                       InstallingProgram{"my update.exe", 0xFFFFFFFF}};

  DeviceState bare;
  bare.stores.clear();
  // The runner's own payload, from a description that gave no model.
  bare.installedImage = InstalledImage{1, 0, std::nullopt, "V1.1", std::nullopt};

  for (const DeviceState& state : {DeviceState(), busy, bare}) {
    const std::string text = state.Serialize();
    EXPECT_EQ(text.front(), '#') << "the file explains itself";
    const auto parsed = DeviceState::Parse(text);
    ASSERT_TRUE(parsed) << parsed.error() << "\n" << text;
    EXPECT_EQ(*parsed, state) << text;
  }
}

TEST(DeviceStateTest, ParseTakesWhatAPersonWrites) {
  const std::string text =
      "# edited by hand\r\n"
      "\n"
      "  claim_marker = 0xffffffff \r\n"
      "restarts=7\n"
      "nand_erased=0-3, 10\n"
      "stores=\n"
      "time_nor_sector_write_us=640\n"
      "loaded_device=NOR1: handle=0x1005 index=1 prefix=NOR key=Drivers\\BuiltIn\\NORFMD1\n";
  const auto state = DeviceState::Parse(text);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->claimMarker, 0xFFFFFFFFu);
  EXPECT_EQ(state->restarts, 7u);
  EXPECT_EQ(state->geometry, NorGeometry{}) << "missing keys keep their defaults";
  EXPECT_EQ(state->timing.norSectorWriteMicros, 640u);
  EXPECT_EQ(state->timing.norBlockEraseMicros, TimingModel{}.norBlockEraseMicros);
  EXPECT_TRUE(state->stores.empty());
  std::vector<bool> erased(2048, false);
  for (std::size_t b : {0u, 1u, 2u, 3u, 10u}) erased[b] = true;
  EXPECT_EQ(state->nandErased, erased);
  ASSERT_EQ(state->loadedDevices.size(), 1u);
  EXPECT_EQ(state->loadedDevices[0], Device(u"NOR1:", 0x1005, u"Drivers\\BuiltIn\\NORFMD1"));
  EXPECT_FALSE(state->installedImage) << "a state from before the record has none";
}

TEST(DeviceStateTest, ParseNamesTheLineOfEachMistake) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"restarts=1\nbogus=2\n", "line 2: unknown key 'bogus'"},
      {"# c\nrestarts=x\n", "line 2: restarts: 'x' is not a number"},
      {"restarts=99999999999\n", "line 1: restarts: '99999999999' is not a number"},
      {"restarts=1\nrestarts=2\n", "line 2: restarts is given twice"},
      {"restarts\n", "line 1: expected key=value"},
      {"nand_erased=2040-2048\n", "line 1: nand_erased: block 2048 is beyond"},
      {"nand_erased=5-2\n", "line 1: nand_erased: '5-2' is not a block"},
      {"block_size=0\n", "line 1: block_size must not be 0"},
      {"sector_size=512\nblock_size=1000\n", "line 2: block_size 1000 is not a multiple"},
      {"next_device_handle=0\n", "line 1: next_device_handle must not be 0"},
      {"loaded_device=NOR1: handle=0 index=1 prefix=NOR key=K\n", "line 1: loaded_device: handle"},
      {"boot_device=NOR1: handle=5 prefix=NOR key=K\n", "line 1: boot_device: expected index="},
      {"boot_device=NOR1: handle=5 index=1 prefix=NOR\n", "line 1: boot_device: expected key="},
      {"hidden_file=\n", "line 1: hidden_file without a path"},
      {"stores=DSK1:,,NANDFS\n", "line 1: stores: an empty store name"},
      {"image_damaged=3:6\n", "line 1: image_damaged: '3:6' is not CHIP:BLOCK"},
      {"image_damaged=1\n", "line 1: image_damaged: '1' is not CHIP:BLOCK"},
      {"image_damaged=1:6 runs\n", "line 1: image_damaged: '1:6 runs' is not CHIP:BLOCK"},
      {"installed_image=0 0x1\n", "line 1: installed_image: '0 0x1' is not LENGTH CRC32"},
      {"installed_image=100\n", "line 1: installed_image: '100' is not LENGTH CRC32"},
      {"installed_image=100 0x1 x\n", "line 1: installed_image: '100 0x1 x' is not LENGTH"},
      {"installed_image=1 0x1\ninstalled_image=1 0x1\n", "line 2: installed_image is given twice"},
      {"installed_program=0x12\n", "line 1: installed_program: '0x12' is not CRC32 NAME"},
      {"installed_version=\n", "line 1: installed_version without a value"},
      {"restarts=1\ninstalled_version=V1.4\n",
       "line 2: installed_model, installed_version or installed_program without installed_image"},
  };
  for (const auto& c : cases) {
    const auto parsed = DeviceState::Parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().rfind(c.error, 0), 0u) << c.text << " gave: " << parsed.error();
  }
}

TEST(DeviceStateTest, RestartLoadsTheBootDevicesAndClearsOnlyTheMarker) {
  DeviceState state;
  state.bootDevices = {Device(u"COM1:", 1, u"Drivers\\BuiltIn\\Serial")};
  state.loadedDevices = {Device(u"NOR1:", 9, u"Drivers\\BuiltIn\\NORFMD1")};
  state.claimMarker = 0xFFFFFFFF;
  state.restarts = 2;
  state.hiddenFiles = {u"\\fsdcs.dll"};
  DeviceState expected = state;
  expected.loadedDevices = expected.bootDevices;
  expected.claimMarker = 0;
  state.Restart();
  EXPECT_EQ(state, expected);
}

}  // namespace
}  // namespace fw::sim
