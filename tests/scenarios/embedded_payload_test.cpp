// Whole runs with the payload built into the program on a device of the real chip size.
#include "payload/embedded_payload.h"

#include <gtest/gtest.h>

#include <regex>
#include <span>
#include <string>
#include <vector>

#include "core/update_sequence.h"
#include "tests/scenarios/scenario_run.h"
#include "tests/support/scenario_model.h"
#include "tests/support/test_device.h"

namespace fw::test::scenario {
namespace {

// 16 MiB chips of 128 KiB blocks, as on the device.
constexpr sim::NorGeometry DEVICE_CHIPS{512, 0x20000, 128};

std::span<const std::uint8_t> EmbeddedEntry(std::u16string_view type, std::uint32_t id) {
  const PayloadEntry* entry = payload::EmbeddedPayloadStore().Find(type, id);
  if (entry == nullptr) return {};
  return {entry->data, entry->size};
}

// What the updater shows of the embedded description: the build's payload's model and version,
// read here on their own from the registry text.
std::string EmbeddedDescriptionLine() {
  const std::span<const std::uint8_t> description = EmbeddedEntry(u"Firmware", 105);
  const std::string text(description.begin(), description.end());
  auto value = [&text](const char* pattern) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(text, match, std::regex(pattern))) << pattern;
    return match.size() > 1 ? match[1].str() : std::string();
  };
  return "The new firmware is " + value(R"re("ModelName"="([^"]*)")re") + " " +
         value(R"re("Version"="([^"]*)")re") + "\r\n\r\n";
}

class EmbeddedPayloadRun : public ::testing::TestWithParam<Release> {};

TEST_P(EmbeddedPayloadRun, LaysTheWholeImageOnTheChips) {
  const bool legacy = GetParam() == Release::Legacy;
  const std::span<const std::uint8_t> image = EmbeddedEntry(u"Firmware", 101);
  ASSERT_FALSE(image.empty());
  TestDeviceOptions options = DeviceOptions(GetParam());
  options.geometry = DEVICE_CHIPS;
  TestDevice device(options);
  // The default payload's image takes 193 blocks: 122 on flash 1 after the reserved 6, then 71
  // on flash 2. The model says what another payload's image takes, and how its progress reads.
  const Programming programming = ModelProgramming(DEVICE_CHIPS, image);
  ASSERT_TRUE(programming.programmed);

  EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload::EmbeddedPayloadStore()), EXIT_STATUS_OK);

  const Chips expected = UpdatedChips(DEVICE_CHIPS, image);
  EXPECT_TRUE(SameBytes(device.platform().chip(1), expected.flash1));
  EXPECT_TRUE(SameBytes(device.platform().chip(2), expected.flash2));

  const std::string& output = device.output();
  const std::string opening = Identification(EXPECTED_ID, legacy ? "V1.0" : "V1.1") +
                              EmbeddedDescriptionLine() + std::string(WELCOME) + "Y\n" +
                              std::string(PROCEDURE_LINE) +
                              (legacy ? std::string(LEGACY_NOTICE) : std::string());
  EXPECT_EQ(output.substr(0, opening.size()), opening);
  const struct {
    std::string_view heading, closing;
    std::size_t count;
    std::string_view last;
  } phases[] = {
      {"\nErasing:\r", "\rErase Complete", programming.eraseRequests, "\t\t100%\r"},
      {"\nUpdating:\r", "\rUpdate Complete",
       PhaseLines(programming.text, "\nUpdating:\r", "\rUpdate Complete").size(), "\t\t100.0%\r"},
  };
  for (const auto& phase : phases) {
    const std::vector<std::string> lines = PhaseLines(output, phase.heading, phase.closing);
    ASSERT_EQ(lines.size(), phase.count) << Escaped(phase.heading);
    // Where the first line starts depends on the image's length (0% over 100 blocks, more
    // below): the model's sweep says it; every phase ends at 100.
    EXPECT_EQ(lines, PhaseLines(programming.text, phase.heading, phase.closing))
        << Escaped(phase.heading);
    EXPECT_EQ(lines.back(), phase.last);
  }
  if (legacy) {
    EXPECT_TRUE(output.ends_with("Reboot...\r\n"));
    EXPECT_TRUE(device.platform().restartRequested());
    const std::span<const std::uint8_t> lock = EmbeddedEntry(u"Driver", 106);
    EXPECT_EQ(device.ReadFile(u"\\fsdcs.dll"), std::vector<std::uint8_t>(lock.begin(), lock.end()));
    ExpectDriversLeft(device);
  } else {
    EXPECT_TRUE(output.ends_with(ClosingQuestions("Y\n", "Y\n", "N\n")));
    EXPECT_FALSE(device.platform().restartRequested());
    ExpectDriversRemoved(device);
  }
}

INSTANTIATE_TEST_SUITE_P(Releases, EmbeddedPayloadRun,
                         ::testing::Values(Release::Current, Release::Legacy),
                         [](const auto& testInfo) {
                           return std::string(testInfo.param == Release::Legacy ? "Legacy"
                                                                                : "Current");
                         });

}  // namespace
}  // namespace fw::test::scenario
