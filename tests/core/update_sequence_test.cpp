// The run's road on a small simulated device: every way out, its exit status and its cleanup.
#include "core/update_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "flash/flash_control.h"
#include "platform/host/text.h"
#include "platform/sim/device_folder.h"
#include "tests/support/forwarding_platform.h"
#include "tests/support/test_device.h"
#include "tests/support/test_payload.h"

namespace fw {
namespace {

using sim::SimOp;
using test::CountCalls;
using test::TestDevice;
using test::TestDeviceOptions;
using test::TestPayload;

TestDeviceOptions WithInput(std::string input, bool legacy = false) {
  TestDeviceOptions options;
  options.legacy = legacy;
  options.input = std::move(input);
  return options;
}

constexpr std::uint32_t IMAGE_SIZE = 3000;  // six sectors, a part of the last one
constexpr std::uint32_t FIRST_IMAGE_SECTOR = 0xC0000 / 512;

// The simulated device, but with one device name that never opens: the driver installs and then
// its device is not there, which the device itself cannot be made to do.
class RefusingPlatform final : public test::ForwardingPlatform {
 public:
  RefusingPlatform(Platform& inner, std::u16string_view refused)
      : ForwardingPlatform(inner), refused_(refused) {}

  Handle OpenFileOrDevice(TextView name, std::uint32_t access, std::uint32_t share,
                          std::uint32_t creation, std::uint32_t attributes) override {
    if (name == refused_) return INVALID_HANDLE;
    return ForwardingPlatform::OpenFileOrDevice(name, access, share, creation, attributes);
  }

 private:
  std::u16string_view refused_;
};

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The default registry without any "Drivers\BuiltIn" key: the rows are passed over, nothing
// loads, and the run then finds no "NOR1:".
std::string RegistryWithoutBuiltInDrivers() {
  std::istringstream in(sim::DefaultRegistryText(false));
  std::string out;
  bool skipping = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[")) skipping = line.starts_with("[HKEY_LOCAL_MACHINE\\Drivers");
    if (!skipping) out += line + "\n";
  }
  return out;
}

enum class Setup {
  None,
  WrongModel,
  NoDriverEntry,
  NoLockLibrary,
  NoBuiltInDriversKey,
  RefuseNor2,
  NoImageEntry,
  UnverifiedImage,
  DamagedImage,   // one byte of the image differs from the build's record
  TooLargeImage,  // one byte more than the image area holds
  UnfitGeometry,  // 512 KiB blocks: the image would not start on a block boundary
};

constexpr char STILL_CLAIMED[] =
    "The flash stays claimed until the device restarts: the update cannot run again before a "
    "restart.\n";
constexpr char TOO_LARGE[] = "Firmware is too large!!!\n";
constexpr char UNFIT_GEOMETRY[] = "The flash geometry does not fit the image layout!!!\n";
constexpr char DAMAGED[] =
    "The update program is damaged: FIRMWARE 101 does not match its checksum!!!\n";

struct WayOut {
  const char* name;
  bool legacy;
  Setup setup;
  const char* input;
  ExitStatus status;
  const char* outputEnd;  // the transcript's last text; null: the stage's own, not checked here
  int devicesOpened;
  bool devicesClosed;  // every opened device closed before the drivers are removed
  bool driversRemoved;
  // How a run that goes all the way ends: on a first-release device with the legacy format and
  // the restart (its devices left open), else with the reboot question.
  enum { Stopped, LegacyEnd, NormalEnd } end = Stopped;
};

const WayOut WAY_OUTS[] = {
    {"wrong model", false, Setup::WrongModel, "y", 1, "The firmware version is incorrect!\n", 0,
     false, false},
    {"driver files not written", false, Setup::NoDriverEntry, "y", 1, "FindResource failed\n", 0,
     false, false},
    {"drivers not installed", false, Setup::NoLockLibrary, "y", 1,
     "\nMissing \\norfmd1.dll file!!\n", 0, false, false},
    {"no NOR1 device", false, Setup::NoBuiltInDriversKey, "y", 1, "No NOR1 device!!!\n", 0, false,
     true},
    {"no NOR2 device", false, Setup::RefuseNor2, "y", 1, "No NOR2 device!!!\n", 1, true, true},
    {"no image entry", false, Setup::NoImageEntry, "y", 1, "FindResource failed\n", 2, true, true},
    {"declined with n", false, Setup::None, "n", 0, "Continue the process? (y/n)", 2, true, true},
    {"declined with Enter", false, Setup::None, "\r\ny", 0, "Continue the process? (y/n)", 2, true,
     true},
    {"declined at end of input", false, Setup::None, "", 0, "Continue the process? (y/n)", 2, true,
     true},
    {"image not programmed", false, Setup::UnverifiedImage, "y", 1,
     "Firmware verification failed!!!\n", 2, true, true},
    {"legacy: image not programmed", true, Setup::UnverifiedImage, "y", 1, STILL_CLAIMED, 2, true,
     true},
    {"damaged program", false, Setup::DamagedImage, "y", 1, DAMAGED, 0, false, false},
    {"legacy: damaged program", true, Setup::DamagedImage, "y", 1, DAMAGED, 0, false, false},
    {"image too large", false, Setup::TooLargeImage, "y", 1, TOO_LARGE, 2, true, true},
    {"legacy: image too large", true, Setup::TooLargeImage, "y", 1, STILL_CLAIMED, 2, true, true},
    {"geometry unfit", false, Setup::UnfitGeometry, "y", 1, UNFIT_GEOMETRY, 2, true, true},
    {"legacy: geometry unfit", true, Setup::UnfitGeometry, "y", 1, STILL_CLAIMED, 2, true, true},
    {"legacy end", true, Setup::None, "y", 0, "Reboot...\r\n", 2, false, false, WayOut::LegacyEnd},
    {"normal end", false, Setup::None, "ynnn", 0, "Reboot now? (Y/N)", 2, true, true,
     WayOut::NormalEnd},
};

void PrintTo(const WayOut& c, std::ostream* out) { *out << c.name; }

class WayOutTest : public ::testing::TestWithParam<WayOut> {};

TEST_P(WayOutTest, EndsWithItsStatusAndItsCleanup) {
  const WayOut& c = GetParam();
  TestDeviceOptions options = WithInput(c.input, c.legacy);
  if (c.setup == Setup::WrongModel) {
    options.registryText =
        Replaced(sim::DefaultRegistryText(c.legacy), "5307.11.2640", "5307.11.2641");
  }
  if (c.setup == Setup::NoBuiltInDriversKey) options.registryText = RegistryWithoutBuiltInDrivers();
  if (c.setup == Setup::UnverifiedImage) {
    // Every read-back of the first image sector comes back with a bit flipped.
    options.faults.push_back({sim::FaultKind::Flip, 1, FIRST_IMAGE_SECTOR, 0});
  }
  if (c.setup == Setup::UnfitGeometry) options.geometry = {512, 0x80000, 4};
  TestDevice device(options);
  if (c.setup == Setup::NoLockLibrary) {
    std::filesystem::remove(device.HostPath(u"\\Windows\\fsdcs.dll"));
  }
  TestPayload payload = TestPayload::Make(IMAGE_SIZE);
  if (c.setup == Setup::NoDriverEntry) payload.driver.clear();
  if (c.setup == Setup::NoImageEntry) payload.image.clear();
  if (c.setup == Setup::TooLargeImage) payload = TestPayload::Make(IMAGE_AREA_LIMIT + 1);
  const MemoryPayloadStore store = payload.Store();
  // Damaged after the record was made, as on a cut copy or a bad stick.
  if (c.setup == Setup::DamagedImage) payload.image[IMAGE_SIZE / 2] ^= 0x10;
  const auto chip1Before = [&] {
    const auto bytes = device.platform().chip(1);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }();

  RefusingPlatform refusing(device.platform(), u"NOR2:");
  Platform& platform =
      c.setup == Setup::RefuseNor2 ? static_cast<Platform&>(refusing) : device.platform();
  EXPECT_EQ(RunUpdate(platform, u"", store), c.status);

  const std::string& output = device.output();
  if (c.outputEnd != nullptr) {
    EXPECT_TRUE(output.ends_with(c.outputEnd)) << output;
  }
  EXPECT_EQ(output.find("Reboot now?") != std::string::npos, c.end == WayOut::NormalEnd);

  const std::vector<sim::SimCall>& calls = device.calls();
  std::vector<std::int64_t> opened;  // the handles of the devices that opened
  std::size_t lastOpen = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const sim::SimCall& call = calls[i];
    if (call.op != SimOp::OpenFileOrDevice || !call.path.starts_with(u"NOR")) continue;
    // Read and write, no sharing, an existing device only, no attributes.
    EXPECT_EQ(call.code, ACCESS_READ | ACCESS_WRITE) << Utf16ToUtf8(call.path);
    EXPECT_EQ(call.share, SHARE_NONE);
    EXPECT_EQ(call.creation, CREATION_OPEN_EXISTING);
    EXPECT_EQ(call.attributes, ATTRIBUTE_NONE);
    if (call.result != INVALID_HANDLE) opened.push_back(call.result);
    lastOpen = i;
  }
  EXPECT_EQ(opened.size(), static_cast<std::size_t>(c.devicesOpened));
  if (c.setup == Setup::NoBuiltInDriversKey) {
    EXPECT_EQ(CountCalls(device, SimOp::OpenFileOrDevice, u"NOR2:"), 0u);  // never after NOR1
  }
  const auto closeOf = [&calls](std::int64_t handle) {
    return std::find_if(calls.begin(), calls.end(), [handle](const sim::SimCall& call) {
      return call.op == SimOp::CloseObject && call.object == handle;
    });
  };
  // A device that did not open is never closed.
  EXPECT_EQ(closeOf(INVALID_HANDLE), calls.end());

  // Where the removal of the drivers starts: its first device search, unload, key deletion or
  // file removal after the devices were opened.
  std::size_t removal = calls.size();
  for (std::size_t i = lastOpen; i < calls.size(); ++i) {
    const SimOp op = calls[i].op;
    if (op == SimOp::BeginDeviceSearch || op == SimOp::UnloadDeviceDriver ||
        op == SimOp::DeleteRegistryKey || op == SimOp::RemoveFile) {
      removal = i;
      break;
    }
  }
  for (const std::int64_t handle : opened) {
    const auto close = closeOf(handle);
    EXPECT_EQ(close != calls.end(), c.devicesClosed) << handle;
    if (c.devicesClosed && close != calls.end()) {
      EXPECT_EQ(close->result, 1) << handle;
      EXPECT_LT(static_cast<std::size_t>(close - calls.begin()), removal) << handle;
    }
  }
  EXPECT_EQ(CountCalls(device, SimOp::RemoveFile, u"\\norfmd1.dll"), c.driversRemoved ? 1u : 0u);
  if (c.driversRemoved) {
    EXPECT_FALSE(device.FileExists(u"\\norfmd1.dll"));
    EXPECT_FALSE(device.FileExists(u"\\norfmd2.dll"));
    EXPECT_EQ(device.platform().registry().FindKey(u"Drivers\\BuiltIn\\NORFMD1"), nullptr);
    EXPECT_EQ(device.platform().registry().FindKey(u"Drivers\\BuiltIn\\NORFMD2"), nullptr);
  } else {
    EXPECT_EQ(CountCalls(device, SimOp::DeleteRegistryKey), 0u);
  }

  // Only the legacy end leaves its two devices open, for the restart.
  const bool legacyEnd = c.end == WayOut::LegacyEnd;
  EXPECT_EQ(device.platform().OpenHandleCount(), legacyEnd ? 2u : 0u);
  EXPECT_EQ(device.platform().restartRequested(), legacyEnd);
  EXPECT_EQ(device.platform().state().nandFormats, legacyEnd ? 1u : 0u);
  EXPECT_EQ(device.platform().registry().OpenKeyCount(), 0u);
  if (!c.legacy) {
    EXPECT_FALSE(device.platform().storeDismounted(u"DSK1:"));
  }
  if (c.setup == Setup::DamagedImage) {
    // Refused before anything on the device changed: no store dismounted, no file, no key.
    EXPECT_FALSE(device.platform().storeDismounted(u"DSK1:"));
    EXPECT_FALSE(device.platform().storeDismounted(u"NANDFS"));
    EXPECT_FALSE(device.FileExists(u"\\norfmd1.dll"));
    EXPECT_FALSE(device.FileExists(u"\\fsdcs.dll"));
    EXPECT_EQ(CountCalls(device, SimOp::CreateRegistryKey), 0u);
  }
  if (c.status == EXIT_STATUS_FAILED && c.devicesOpened == 2 && c.setup != Setup::UnverifiedImage) {
    // Refused before the erase: the boot area and the old image are as they were.
    const auto chip1 = device.platform().chip(1);
    EXPECT_TRUE(std::equal(chip1.begin(), chip1.end(), chip1Before.begin(), chip1Before.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(WaysOut, WayOutTest, ::testing::ValuesIn(WAY_OUTS),
                         [](const ::testing::TestParamInfo<WayOut>& testInfo) {
                           std::string name;
                           for (const char* p = testInfo.param.name; *p != 0; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

constexpr std::u16string_view SAVED_AUTOLAUNCH =
    u"Launch1=\\windows\\explorer.exe\nLaunch2=\\NANDFlash\\hmi\\panel.exe\n"
    u"Launch3=\\windows\\cmd.exe /c \\NANDFlash\\start.bat\n";

TEST(UpdateSequenceTest, SilentRunAnswersEveryQuestionItselfAndSavesTheSettings) {
  TestDevice device(WithInput("nnnn"));
  const TestPayload payload = TestPayload::Make(IMAGE_SIZE);
  EXPECT_EQ(RunUpdate(device.platform(), u"  -s", payload.Store()), EXIT_STATUS_OK);

  const std::string& output = device.output();
  EXPECT_NE(output.find("Continue the process? (y/n)Y\nThe firmware upgrade procedure may take 5 "
                        "minutes, please wait..\n"),
            std::string::npos);
  EXPECT_TRUE(
      output.ends_with("Do you want to keep the current network settings on the next boot (Y/N)?Y\n"
                       "Do you want to keep the current automatic launch settings.(Y/N)?Y\n"
                       "Reboot now? (Y/N)N\n"))
      << output;
  EXPECT_EQ(CountCalls(device, SimOp::ConsoleReadChar), 0u);
  // The network question is the one 8-bit text.
  EXPECT_EQ(CountCalls(device, SimOp::ConsolePrint8), 1u);
  EXPECT_EQ(CountCalls(device, SimOp::ConsolePrint8,
                       u"Do you want to keep the current network settings on the next boot (Y/N)?"),
            1u);
  EXPECT_EQ(device.platform().pauses(), std::vector<std::uint32_t>{1000});
  EXPECT_FALSE(device.platform().rebootRequested());
  EXPECT_EQ(device.ReadFile(u"\\NANDFlash\\lan1"), Utf16Le(u"Y\n\n\n\n\n\n"));  // DHCP on: saved
  EXPECT_EQ(device.ReadFile(u"\\NANDFlash\\autolaunch"), Utf16Le(SAVED_AUTOLAUNCH));
}

TEST(UpdateSequenceTest, AnswersDecideTheCarryOverAndTheReboot) {
  const std::vector<std::uint8_t> oldAutolaunch =
      Utf16Le(u"Launch1=\\windows\\explorer.exe\nLaunch2=\\NANDFlash\\hmi\\panel_v1.exe\n");
  const struct {
    const char* input;
    bool networkKept;
    bool autolaunchKept;
    bool reboot;
    const char* outputEnd;
  } cases[] = {
      {"yyyn", true, true, false, "Reboot now? (Y/N)"},
      {"ynnY", false, false, true, "Reboot now? (Y/N)"},
      // Only the first character confirms; the 'n' after it answers the network question.
      {"yn\nY\nn\n", false, true, false, "Reboot now? (Y/N)"},
      // Skipped characters between the answers.
      {"Y\r\nx N\r\n7y\r\n?n", false, true, false, "Reboot now? (Y/N)"},
      // The end of input at each question takes its silent answer and shows it.
      {"y", true, true, false,
       "(Y/N)?Y\nDo you want to keep the current automatic launch settings.(Y/N)?Y\n"
       "Reboot now? (Y/N)N\n"},
      {"yN", false, true, false, "settings.(Y/N)?Y\nReboot now? (Y/N)N\n"},
      {"yYn", true, false, false, "Reboot now? (Y/N)N\n"},
  };
  for (const auto& c : cases) {
    TestDevice device(WithInput(c.input));
    const TestPayload payload = TestPayload::Make(IMAGE_SIZE);
    EXPECT_EQ(RunUpdate(device.platform(), u"", payload.Store()), EXIT_STATUS_OK) << c.input;

    const std::string& output = device.output();
    EXPECT_TRUE(output.ends_with(c.outputEnd)) << c.input << "\n" << output;
    // All three interfaces are shown before the network question.
    const std::size_t question = output.find("Do you want to keep the current network");
    EXPECT_LT(output.find("LAN3 Interface Configuration:\n"), question) << c.input;
    EXPECT_LT(output.find("LAN1 Interface Configuration:\n"),
              output.find("LAN2 Interface Configuration:\n"));

    EXPECT_EQ(device.ReadFile(u"\\NANDFlash\\lan1").size(), c.networkKept ? 14u : 4u) << c.input;
    EXPECT_EQ(device.ReadFile(u"\\NANDFlash\\lan3"),
              Utf16Le(c.networkKept
                          ? u"N\n172.16.5.20\n255.255.255.0\n172.16.5.1\n172.16.5.2\n172.16.5.4\n"
                          : u"N\n192.168.5.127\n255.255.255.0\n\n\n\n"))
        << c.input;
    EXPECT_EQ(device.ReadFile(u"\\NANDFlash\\autolaunch"),
              c.autolaunchKept ? Utf16Le(SAVED_AUTOLAUNCH) : oldAutolaunch)
        << c.input;
    EXPECT_EQ(device.platform().rebootRequested(), c.reboot) << c.input;
    // The pause after the reboot answer comes first, whatever the answer; then the program's wait.
    const std::vector<std::uint32_t> pauses = device.platform().pauses();
    ASSERT_FALSE(pauses.empty()) << c.input;
    EXPECT_EQ(pauses.front(), 1000u) << c.input;
    EXPECT_EQ(pauses.size(), c.reboot ? 5u : 1u) << c.input;
    EXPECT_EQ(device.platform().OpenHandleCount(), 0u) << c.input;
  }
}

}  // namespace
}  // namespace fw
