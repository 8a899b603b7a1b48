// The legacy-release steps on the simulated device: store dismount, claim, NAND format, restart.
#include "flash/legacy_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "flash/flash_control.h"
#include "platform/format.h"
#include "platform/host/text.h"
#include "tests/support/test_device.h"

namespace fw {
namespace {

using sim::SimCall;
using sim::SimOp;

// A flash request as the driver received it: its code, and whether an input of 4 bytes came
// with it (no output buffer either way).
bool IsRequest(const SimCall& call, Handle device, std::uint32_t code, bool withBlock) {
  return call.op == SimOp::ControlDevice && call.object == device && call.code == code &&
         call.in.given == withBlock && call.in.size == (withBlock ? 4u : 0u) && !call.out.given &&
         call.out.size == 0;
}

// A device whose flash driver is loaded as "NOR1:", and that device opened.
class LegacyDevice {
 public:
  explicit LegacyDevice(std::vector<sim::Fault> faults = {}) : device_(Options(std::move(faults))) {
    sim::DeviceState& state = device_.platform().state();
    sim::LoadedDevice nor1;
    nor1.legacyName = u"NOR1:";
    nor1.handle = state.nextDeviceHandle++;
    nor1.keyPath = u"Drivers\\BuiltIn\\NORFMD1";
    nor1.index = 1;
    nor1.prefix = u"NOR";
    state.loadedDevices.push_back(nor1);
    flash1_ = device_.platform().OpenFileOrDevice(u"NOR1:", ACCESS_READ | ACCESS_WRITE, SHARE_NONE,
                                                  CREATION_OPEN_EXISTING, ATTRIBUTE_NONE);
    EXPECT_NE(flash1_, INVALID_HANDLE);
    callsStart_ = device_.calls().size();
  }

  sim::SimPlatform& platform() { return device_.platform(); }
  Handle flash1() const { return flash1_; }
  std::string output() const { return device_.output(); }
  // The calls made since the device was opened.
  std::vector<SimCall> calls() const {
    return {device_.calls().begin() + static_cast<std::ptrdiff_t>(callsStart_),
            device_.calls().end()};
  }
  std::size_t CountRequests(std::uint32_t code, bool withBlock) const {
    const std::vector<SimCall> all = calls();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const SimCall& c) {
      return IsRequest(c, flash1_, code, withBlock);
    }));
  }

 private:
  static test::TestDeviceOptions Options(std::vector<sim::Fault> faults) {
    test::TestDeviceOptions options;
    options.legacy = true;
    options.faults = std::move(faults);
    return options;
  }

  test::TestDevice device_;
  Handle flash1_ = INVALID_HANDLE;
  std::size_t callsStart_ = 0;
};

struct StoreCase {
  const char* name;
  std::vector<std::u16string> present;
};

class DismountTest : public testing::TestWithParam<StoreCase> {};

TEST_P(DismountTest, DismountsWhatIsThereSilentlyAndClosesIt) {
  const StoreCase& c = GetParam();
  test::TestDevice device;
  device.platform().state().stores = c.present;
  DismountLegacyStores(device.platform());
  EXPECT_EQ(device.output(), "");
  for (const std::u16string_view store : {u"DSK1:", u"NANDFS"}) {
    const bool present = std::find(c.present.begin(), c.present.end(), store) != c.present.end();
    EXPECT_EQ(device.platform().storeDismounted(store), present) << Utf16ToUtf8(store);
  }
  std::vector<std::u16string> opens;
  for (const SimCall& open : test::CallsOf(device, SimOp::OpenStorageStore)) {
    opens.push_back(open.path);
  }
  EXPECT_EQ(opens, (std::vector<std::u16string>{u"DSK1:", u"NANDFS"}));
  // A store that did not open is neither dismounted nor closed.
  EXPECT_EQ(test::CountCalls(device, SimOp::DismountStorageStore), c.present.size());
  EXPECT_EQ(test::CountCalls(device, SimOp::CloseObject), c.present.size());
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, DismountTest,
                         testing::Values(StoreCase{"Both", {u"DSK1:", u"NANDFS"}},
                                         StoreCase{"OnlyNandfs", {u"NANDFS"}},
                                         StoreCase{"Neither", {}}),
                         [](const testing::TestParamInfo<StoreCase>& testInfo) {
                           return testInfo.param.name;
                         });

TEST(PrepareLegacyUpdateTest, AnnouncesTheRebootAndClaimsTheFlash) {
  LegacyDevice device;
  PrepareLegacyUpdate(device.platform(), device.flash1());
  EXPECT_EQ(device.output(), "If firmware upgade completed, system will reboot directly.\n");
  EXPECT_EQ(device.platform().state().claimMarker, 0xFFFFFFFFu);
  EXPECT_EQ(device.CountRequests(FLASH_IOCTL_CLAIM_FLASH, false), 1u);
}

struct FormatCase {
  const char* name;
  std::set<std::uint32_t> failing;
};

class FormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, ErasesEveryBlockInOrderWithProgressThenRestarts) {
  const FormatCase& c = GetParam();
  std::vector<sim::Fault> faults;
  for (const std::uint32_t block : c.failing) {
    faults.push_back(sim::Fault{sim::FaultKind::Nand, 0, block, 0});
  }
  LegacyDevice device(faults);
  FormatLegacyNandAndReboot(device.platform(), device.flash1());

  std::string expected = "\nLow level format NANDFLASH:\r";
  std::vector<std::string> progress;
  for (std::uint32_t block = 0; block < 2048; ++block) {
    if (c.failing.count(block) != 0) {
      expected += Utf16ToUtf8(Format(u"\r\nErase fail at NANDFLASH - block %d\r\n", {block}));
    }
    progress.push_back(Utf16ToUtf8(Format(u"\t\t\t\t%3d%%\r", {(block + 1) * 100 / 2048})));
    expected += progress.back();
  }
  expected += "\rLow level format NANDFLASH complete...               \r\n";
  expected += "Reboot...\r\n";
  EXPECT_EQ(device.output(), expected);
  EXPECT_EQ(progress[19], "\t\t\t\t  0%\r");
  EXPECT_EQ(progress[20], "\t\t\t\t  1%\r");
  EXPECT_EQ(progress[2046], "\t\t\t\t 99%\r");
  EXPECT_EQ(progress[2047], "\t\t\t\t100%\r");

  EXPECT_EQ(device.CountRequests(FLASH_IOCTL_ERASE_NAND_BLOCK, true), 2048u);
  // Every block erased exactly once formats the NAND flash; a failed block leaves it as it was.
  EXPECT_EQ(device.platform().state().nandFormats, c.failing.empty() ? 1u : 0u);
  // The restart is the last thing the step does, after the closing lines.
  const std::vector<SimCall> calls = device.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_TRUE(IsRequest(calls.back(), device.flash1(), FLASH_IOCTL_RESTART_DEVICE, false));
  EXPECT_EQ(calls[calls.size() - 2].op, SimOp::ConsolePrint);
  EXPECT_EQ(calls[calls.size() - 2].path, u"Reboot...\r\n");
  EXPECT_TRUE(device.platform().restartRequested());
}

std::set<std::uint32_t> EveryBlock() {
  std::set<std::uint32_t> blocks;
  for (std::uint32_t block = 0; block < 2048; ++block) blocks.insert(block);
  return blocks;
}

// Failing every block puts its number in each message: the order of the erases shows.
INSTANTIATE_TEST_SUITE_P(Faults, FormatTest,
                         testing::Values(FormatCase{"None", {}}, FormatCase{"Block20", {20}},
                                         FormatCase{"EveryBlock", EveryBlock()}),
                         [](const testing::TestParamInfo<FormatCase>& testInfo) {
                           return testInfo.param.name;
                         });

}  // namespace
}  // namespace fw
