// The legacy-release steps on the simulated device: store dismount, claim, NAND format, restart.
#include "flash/legacy_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "flash/flash_control.h"
#include "platform/format.h"
#include "platform/text.h"
#include "tests/support/test_device.h"

namespace fw {
namespace {

std::vector<std::string> TraceLines(const std::string& trace) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < trace.size()) {
    std::size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    lines.push_back(trace.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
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
    flash1_ = device_.platform().OpenFileOrDevice(u"NOR1:", ACCESS_READ | ACCESS_WRITE,
                                                  SHARE_NONE, CREATION_OPEN_EXISTING, ATTRIBUTE_NONE);
    EXPECT_NE(flash1_, INVALID_HANDLE);
    traceStart_ = device_.trace().size();
  }

  sim::SimPlatform& platform() { return device_.platform(); }
  Handle flash1() const { return flash1_; }
  std::string output() const { return device_.output(); }
  std::vector<std::string> trace() const { return TraceLines(device_.trace().substr(traceStart_)); }
  std::string Request(std::uint32_t code) const {
    return "ControlDevice(" + std::to_string(flash1_) + ", " + std::to_string(code) + ", ";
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
  std::size_t traceStart_ = 0;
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
  const auto lines = TraceLines(device.trace());
  std::vector<std::string> opens;
  for (const std::string& line : lines) {
    if (line.starts_with("OpenStorageStore(")) opens.push_back(line.substr(0, line.find(')')));
  }
  EXPECT_EQ(opens, (std::vector<std::string>{"OpenStorageStore(\"DSK1:\"",
                                             "OpenStorageStore(\"NANDFS\""}));
  // A store that did not open is neither dismounted nor closed.
  EXPECT_EQ(Count(lines, "DismountStorageStore("), c.present.size());
  EXPECT_EQ(Count(lines, "CloseObject("), c.present.size());
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, DismountTest,
                         testing::Values(StoreCase{"Both", {u"DSK1:", u"NANDFS"}},
                                         StoreCase{"OnlyNandfs", {u"NANDFS"}},
                                         StoreCase{"Neither", {}}),
                         [](const testing::TestParamInfo<StoreCase>& info) {
                           return info.param.name;
                         });

TEST(PrepareLegacyUpdateTest, AnnouncesTheRebootAndClaimsTheFlash) {
  LegacyDevice device;
  PrepareLegacyUpdate(device.platform(), device.flash1());
  EXPECT_EQ(device.output(), "If firmware upgade completed, system will reboot directly.\n");
  EXPECT_EQ(device.platform().state().claimMarker, 0xFFFFFFFFu);
  EXPECT_EQ(Count(device.trace(), device.Request(FLASH_IOCTL_CLAIM_FLASH) + "null, 0, null, 0)"),
            1u);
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

  const auto lines = device.trace();
  EXPECT_EQ(Count(lines, device.Request(FLASH_IOCTL_ERASE_NAND_BLOCK) + "buf, 4, null, 0)"), 2048u);
  // Every block erased exactly once formats the NAND flash; a failed block leaves it as it was.
  EXPECT_EQ(device.platform().state().nandFormats, c.failing.empty() ? 1u : 0u);
  // The restart is the last thing the step does, after the closing lines.
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with(device.Request(FLASH_IOCTL_RESTART_DEVICE))) << lines.back();
  EXPECT_EQ(lines[lines.size() - 2], "ConsolePrint(\"Reboot...\\r\\n\")");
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
                         [](const testing::TestParamInfo<FormatCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace fw
