// Which image a device's chips hold: judged against the image its state records, else this
// payload's, and what a restart boots from that.
#include "tools/chips_verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "device/device_identification.h"
#include "flash/flash_control.h"
#include "platform/crc32.h"
#include "platform/host/text.h"
#include "tests/bad_input/runner_fixture.h"
#include "tests/support/test_device.h"
#include "tests/support/test_payload.h"
#include "tools/image_damage.h"

namespace fw::tools {
namespace {

// The runner's payload (V1.1) and another release of another length (V1.4), on small chips:
// 256 KiB of image room on flash 1, the rest on flash 2.
class ChipsVerdictTest : public ::testing::Test {
 protected:
  ChipsVerdictTest()
      : runner(test::TestPayload::Make(300000, 1)), other(test::TestPayload::Make(200013, 2)) {
    other.description.replace(other.description.find("V1.1"), 4, "V1.4");
  }

  // What the updater leaves: the image's room erased, then image written from the reserved
  // blocks' end on.
  void Program(const std::vector<std::uint8_t>& image) {
    const std::span<std::uint8_t> chip1 = device.platform().chip(1);
    const std::span<std::uint8_t> chip2 = device.platform().chip(2);
    std::fill(chip1.begin() + FLASH1_RESERVED_BYTES, chip1.end(), 0xFF);
    std::fill(chip2.begin(), chip2.end(), 0xFF);
    const auto onFlash1 =
        static_cast<std::ptrdiff_t>(std::min(image.size(), chip1.size() - FLASH1_RESERVED_BYTES));
    std::copy(image.begin(), image.begin() + onFlash1, chip1.begin() + FLASH1_RESERVED_BYTES);
    std::copy(image.begin() + onFlash1, image.end(), chip2.begin());
  }
  // The byte at image offset index as the chips hold it.
  std::uint8_t& ChipByte(std::size_t index) {
    const std::size_t onFlash1 = device.platform().chip(1).size() - FLASH1_RESERVED_BYTES;
    return index < onFlash1 ? device.platform().chip(1)[FLASH1_RESERVED_BYTES + index]
                            : device.platform().chip(2)[index - onFlash1];
  }

  test::TestDevice device;
  test::TestPayload runner;
  test::TestPayload other;
};

TEST_F(ChipsVerdictTest, JudgesTheChipsAgainstTheRecordElseThisPayload) {
  const MemoryPayloadStore runnerStore = runner.Store();
  const MemoryPayloadStore otherStore = other.Store();
  enum class Record { None, Runner, Other };
  enum class Chips { Runner, Other, OtherFlipped, OtherFillerWritten, Erased };
  const struct {
    const char* what;
    Record record;
    Chips chips;
    ChipsImage expected;
    std::optional<std::string> version;  // of the image held, verified
    bool payloadsImage;
  } cases[] = {
      {"an older folder holding this payload", Record::None, Chips::Runner, ChipsImage::Payload,
       "V1.1", true},
      {"an older folder holding another image", Record::None, Chips::Other, ChipsImage::Other,
       std::nullopt, false},
      {"the recorded image", Record::Other, Chips::Other, ChipsImage::Payload, "V1.4", false},
      {"this payload over a stale record", Record::Other, Chips::Runner, ChipsImage::Payload,
       "V1.1", true},
      {"the recorded image with a byte changed", Record::Other, Chips::OtherFlipped,
       ChipsImage::Other, std::nullopt, false},
      {"the recorded image with a written filler", Record::Other, Chips::OtherFillerWritten,
       ChipsImage::Other, std::nullopt, false},
      {"erased chips", Record::Other, Chips::Erased, ChipsImage::Erased, std::nullopt, false},
      {"this payload as recorded", Record::Runner, Chips::Runner, ChipsImage::Payload, "V1.1",
       true},
  };
  const sim::InstallingProgram program{"v14.exe", 0x12345678};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<sim::InstalledImage>& record = device.platform().state().installedImage;
    record.reset();
    if (c.record == Record::Runner) record = ImageOf(runnerStore, program);
    if (c.record == Record::Other) record = ImageOf(otherStore, program);
    switch (c.chips) {
      case Chips::Runner:
        Program(runner.image);
        break;
      case Chips::Erased:
        Program({});
        break;
      default:
        Program(other.image);
    }
    if (c.chips == Chips::OtherFlipped) ChipByte(150000) ^= 0x01;
    if (c.chips == Chips::OtherFillerWritten) ChipByte(other.image.size() + 3) = 0x00;

    const ChipsVerdict verdict = JudgeChips(device.platform(), runnerStore, false);
    EXPECT_EQ(verdict.chips, c.expected);
    EXPECT_EQ(verdict.recorded, c.record != Record::None);
    EXPECT_EQ(verdict.payloadsImage, c.payloadsImage);
    EXPECT_EQ(verdict.payload.version, "V1.1") << "what a run with this payload installs";
    ASSERT_EQ(verdict.image.has_value(), c.version.has_value());
    EXPECT_EQ(ChipsVersion(verdict, false, "V0.9"), c.version ? c.version : "V0.9")
        << "chips of no known image keep the registry's version";
    if (!verdict.image) continue;
    const std::vector<std::uint8_t>& held = c.payloadsImage ? runner.image : other.image;
    EXPECT_EQ(verdict.image->bytes, held.size());
    EXPECT_EQ(verdict.image->crc32, Crc32(held.data(), held.size()));
    // The program that installed it stays known only where the record is the chips' image.
    const bool fromRecord = c.record == (c.payloadsImage ? Record::Runner : Record::Other);
    EXPECT_EQ(verdict.image->program, fromRecord ? std::optional(program) : std::nullopt);
  }
}

TEST_F(ChipsVerdictTest, ARestartBootsTheRecordedImageAndAWholeOneEndsTheDamage) {
  const MemoryPayloadStore runnerStore = runner.Store();
  sim::DeviceState& state = device.platform().state();
  state.installedImage = ImageOf(other.Store(), sim::InstallingProgram{"v14.exe", 7});
  state.damagedImage = sim::ImageDamage{1, 12, true};
  Program(other.image);

  const std::optional<std::string> booted =
      StartDevice(device.platform(), JudgeChips(device.platform(), runnerStore, false));
  ASSERT_TRUE(booted);
  EXPECT_EQ(*booted,
            "the device booted V1.4's image, installed by run --program v14.exe (crc32 "
            "00000007): \"ModelName\" \"VX-2650-CE\", \"Version\" \"V1.4\" in the registry "
            "(SOFTWARE\\QUENVIK)");
  EXPECT_EQ(device.platform().registry().GetText(FIRMWARE_KEY, VERSION_VALUE), u"V1.4");
  EXPECT_FALSE(state.damagedImage) << "the chips hold a whole image again";

  // Chips that hold neither image: the damage stands, and nothing boots.
  ChipByte(10) ^= 0xFF;
  state.damagedImage = sim::ImageDamage{1, 12, true};
  EXPECT_FALSE(StartDevice(device.platform(), JudgeChips(device.platform(), runnerStore, false)));
  EXPECT_EQ(state.damagedImage, (sim::ImageDamage{1, 12, false}));
  EXPECT_EQ(device.platform().registry().GetText(FIRMWARE_KEY, VERSION_VALUE), u"V1.4");
}

// The record a run leaves in the device's state file.
class RunRecordTest : public test::RunnerTest {
 protected:
  std::optional<sim::InstalledImage> Recorded() {
    const Expected<sim::DeviceState> state =
        sim::DeviceState::Parse(test::ReadBytes(device_ / "state"));
    EXPECT_TRUE(state) << state.error();
    return state ? state->installedImage : std::nullopt;
  }
  void Record(const sim::InstalledImage& image) {
    Expected<sim::DeviceState> state = sim::DeviceState::Parse(test::ReadBytes(device_ / "state"));
    ASSERT_TRUE(state) << state.error();
    state->installedImage = image;
    test::WriteBytes(device_ / "state", state->Serialize());
  }
};

TEST_F(RunRecordTest, OnlyARunThatWroteAndVerifiedTheChipsRecordsTheirImage) {
  MakeDevice();
  EXPECT_EQ(Run("n").status, 0);
  EXPECT_FALSE(Recorded()) << "a declined run installed nothing";

  EXPECT_EQ(Run("", "-s").status, 0);
  const sim::InstalledImage installed = ImageOf(store_);
  EXPECT_EQ(Recorded(), installed);
  EXPECT_FALSE(installed.program) << "the runner's own payload";

  // A run that leaves the chips alone keeps what the record says, whatever it is.
  sim::InstalledImage other = installed;
  other.crc32 ^= 1;
  other.version = "V1.4";
  Record(other);
  EXPECT_EQ(Run("n").status, 0);
  EXPECT_EQ(Recorded(), other);
  EXPECT_EQ(Run("", "-s").status, 0);
  EXPECT_EQ(Recorded(), installed);
}

}  // namespace
}  // namespace fw::tools
