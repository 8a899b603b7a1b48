// Power cuts at points spread over a whole run, in its flash requests and in its file changes: the
// run after the restart must complete the update and leave every settings file whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/update_sequence.h"
#include "tests/support/run_promises.h"
#include "tests/support/test_payload.h"

namespace fw::test::promises {
namespace {

// Checks of one cut point stop the sweep after this many failing points: the first few tell.
constexpr int MAX_FAILING_POINTS = 3;

int FailedParts() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// Cut points among the flash requests of a clean run, counted from 0: the erases, a write and a
// read-back per sector, then (first release) the NAND erases. The current release takes the dense
// sweep of the programming; a first-release run costs a whole format, so it takes fewer points
// there and a sweep of the format.
std::set<std::uint32_t> FlashCutPoints(bool legacy) {
  std::set<std::uint32_t> points;
  const auto range = [&points](std::uint32_t from, std::uint32_t to, std::uint32_t step) {
    for (std::uint32_t n = from; n <= to; n += step) points.insert(n);
  };
  const std::uint32_t writePhase = IMAGE_BLOCKS;
  const std::uint32_t chipSwitch =
      writePhase + 2 * static_cast<std::uint32_t>(FLASH1_IMAGE_BYTES / SECTOR);
  const std::uint32_t writeEnd = writePhase + 2 * IMAGE_SECTORS;
  const std::uint32_t around = legacy ? 2 : 4;
  range(0, writePhase + 2, 1);                         // every erase and the first sector
  range(chipSwitch - around, chipSwitch + around, 1);  // the last of flash 1, the first of flash 2
  range(writePhase, writeEnd, legacy ? 97 : 12);       // through the write phase
  range(writeEnd - around, writeEnd - 1, 1);           // the last sectors, written and read back
  if (legacy) {
    range(writeEnd, writeEnd + 3, 1);                                  // the first NAND blocks
    range(writeEnd, writeEnd + NAND_BLOCKS, 64);                       // through the format
    range(writeEnd + NAND_BLOCKS - 3, writeEnd + NAND_BLOCKS - 1, 1);  // its last blocks
  }
  std::erase_if(points, [&](std::uint32_t n) { return n >= CleanRunFlashRequests(legacy); });
  return points;
}

class PowerCut : public ::testing::TestWithParam<bool> {};

TEST_P(PowerCut, InTheFlashRequestsTheNextRunCompletesTheUpdate) {
  const bool legacy = GetParam();
  const TestPayload payload = TestPayload::Make(IMAGE_SIZE);
  {
    TestDevice clean(DeviceOptions(legacy));
    ASSERT_EQ(RunUpdate(clean.platform(), u"-s", payload.Store()), EXIT_STATUS_OK);
    ASSERT_EQ(CountFlashRequests(clean), CleanRunFlashRequests(legacy));
  }
  const std::set<std::uint32_t> points = FlashCutPoints(legacy);
  RecordProperty("cut_points", static_cast<int>(points.size()));
  int failing = 0;
  for (const std::uint32_t point : points) {
    const std::string cut = "power:" + std::to_string(point);
    SCOPED_TRACE(cut);
    const int failedBefore = FailedParts();
    TestDevice device(DeviceOptions(legacy, ParseFaults({cut})));
    const SettingsSnapshot before = ReadSettings(device);
    const ExitStatus first = RunUpdate(device.platform(), u"-s", payload.Store());
    EXPECT_TRUE(device.platform().poweredOff());
    EXPECT_TRUE(ReservedAreaUntouched(device));
    if (first == EXIT_STATUS_OK) {
      EXPECT_TRUE(ImageProgrammed(device, payload.image));
    }
    // The power went before the carry-over: nothing of it began.
    EXPECT_TRUE(SettingsLeft(device, before, false));

    device.Restart();
    EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload.Store()), EXIT_STATUS_OK);
    EXPECT_TRUE(ImageProgrammed(device, payload.image));
    EXPECT_TRUE(ReservedAreaUntouched(device));
    EXPECT_TRUE(FaultLines(device.output()).empty());
    if (legacy) {
      // Still the first release after the cut: claimed, formatted and restarted this time.
      EXPECT_NE(device.platform().state().claimMarker, 0u);
      EXPECT_EQ(CountRequests(device, sim::nor_request::ERASE_NAND_BLOCK), NAND_BLOCKS);
      EXPECT_TRUE(EndsWith(device.output(), LEGACY_END));
      EXPECT_TRUE(device.platform().restartRequested());
      EXPECT_TRUE(SettingsLeft(device, before, true));
    } else {
      EXPECT_TRUE(EndsWith(device.output(), NORMAL_END));
      EXPECT_TRUE(SettingsSaved(device));
      EXPECT_TRUE(DriversRemoved(device));
    }
    if (FailedParts() != failedBefore && ++failing == MAX_FAILING_POINTS) {
      ADD_FAILURE() << "sweep stopped after " << failing << " failing cut points";
      break;
    }
  }
}

// The file changes of a run (writes, removals and moves): the driver modules, their removal, then
// each settings file written whole beside it, the old one removed and the new one moved in. A
// cut at every one of them, each followed by a restart.
class PowerCutInFileChanges : public ::testing::TestWithParam<bool> {};

TEST_P(PowerCutInFileChanges, LeavesEachSettingsFileAsItWasOrWholeAndTheNextRunSavesThemAll) {
  const bool legacy = GetParam();
  const TestPayload payload = TestPayload::Make(IMAGE_SIZE);
  std::uint32_t fileChanges = 0;
  {
    TestDevice clean(DeviceOptions(legacy));
    ASSERT_EQ(RunUpdate(clean.platform(), u"-s", payload.Store()), EXIT_STATUS_OK);
    fileChanges = static_cast<std::uint32_t>(CountCalls(clean, sim::SimOp::WriteToFile) +
                                             CountCalls(clean, sim::SimOp::RemoveFile) +
                                             CountCalls(clean, sim::SimOp::RenameFile));
  }
  // Three driver files; or two, their two removals and three changes for each settings file.
  ASSERT_GE(fileChanges, legacy ? 3u : 4u + 3u * SETTINGS_FILES.size());
  RecordProperty("cut_points", static_cast<int>(fileChanges));
  std::size_t betweenRemovalAndMove = 0;
  int failing = 0;
  for (std::uint32_t point = 0; point < fileChanges; ++point) {
    const std::string cut = "powerfile:" + std::to_string(point);
    SCOPED_TRACE(cut);
    const int failedBefore = FailedParts();
    TestDevice device(DeviceOptions(legacy, ParseFaults({cut})));
    const SettingsSnapshot before = ReadSettings(device);
    const ExitStatus first = RunUpdate(device.platform(), u"-s", payload.Store());
    EXPECT_TRUE(device.platform().poweredOff());
    if (first == EXIT_STATUS_OK) {
      EXPECT_TRUE(ImageProgrammed(device, payload.image));
    }
    const auto found = std::find_if(device.calls().begin(), device.calls().end(),
                                    [](const sim::SimCall& call) { return call.faulted; });
    ASSERT_NE(found, device.calls().end());
    // What the cut struck; the restart starts the record again.
    const std::u16string movedFrom = found->op == sim::SimOp::RenameFile ? found->path : u"";

    device.Restart();
    // Each settings file as it was before the run, or whole; never cut short.
    const SettingsSnapshot cutOff = ReadSettings(device);
    for (std::size_t i = 0; i < SETTINGS_FILES.size(); ++i) {
      const std::vector<std::uint8_t> saved = Utf16Le(SAVED_SETTINGS[i]);
      const bool asItWas =
          cutOff.exists[i] == before.exists[i] && cutOff.bytes[i] == before.bytes[i];
      const bool whole = cutOff.exists[i] && cutOff.bytes[i] == saved;
      if (asItWas || whole) continue;
      // The one point where the old file is gone and the new one not yet moved in: missing, and
      // whole beside it. It counts as whole there only.
      const std::u16string newFile = std::u16string(SETTINGS_FILES[i]) + u".new";
      const bool movePending = movedFrom == newFile && !cutOff.exists[i] &&
                               device.FileExists(newFile) && device.ReadFile(newFile) == saved;
      EXPECT_TRUE(movePending) << "settings file " << i << " is neither as it was nor whole ("
                               << cutOff.bytes[i].size() << " of " << saved.size() << " bytes)";
      if (movePending) ++betweenRemovalAndMove;
    }

    EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload.Store()), EXIT_STATUS_OK);
    EXPECT_TRUE(ImageProgrammed(device, payload.image));
    EXPECT_TRUE(ReservedAreaUntouched(device));
    if (legacy) {
      EXPECT_TRUE(device.platform().restartRequested());
    } else {
      EXPECT_TRUE(SettingsSaved(device));
      EXPECT_TRUE(DriversRemoved(device));
      for (const std::u16string_view file : SETTINGS_FILES) {
        EXPECT_FALSE(device.FileExists(std::u16string(file) + u".new")) << "left beside a file";
      }
    }
    if (FailedParts() != failedBefore && ++failing == MAX_FAILING_POINTS) {
      ADD_FAILURE() << "sweep stopped after " << failing << " failing cut points";
      break;
    }
  }
  // The sweep met the point between removal and move once for each file the carry-over wrote.
  EXPECT_EQ(betweenRemovalAndMove, legacy ? 0u : SETTINGS_FILES.size());
}

const auto RELEASE_NAME = [](const ::testing::TestParamInfo<bool>& testInfo) {
  return std::string(testInfo.param ? "FirstRelease" : "CurrentRelease");
};
INSTANTIATE_TEST_SUITE_P(Releases, PowerCut, ::testing::Bool(), RELEASE_NAME);
INSTANTIATE_TEST_SUITE_P(Releases, PowerCutInFileChanges, ::testing::Bool(), RELEASE_NAME);

}  // namespace
}  // namespace fw::test::promises
