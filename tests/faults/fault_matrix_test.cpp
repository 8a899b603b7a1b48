// Every flash fault kind, once and for good, at the edges and the middle of the image on each
// chip, and a few pairs: whole silent runs that must report each fault and end truthfully.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/update_sequence.h"
#include "tests/support/run_promises.h"
#include "tests/support/test_payload.h"

namespace fw::test::promises {
namespace {

// A sector whose read-back keeps differing is written this many times, then reported.
constexpr std::uint32_t MAX_SECTOR_WRITES = 8;

struct Case {
  std::string name;
  std::vector<std::string> faults;
  ExitStatus status;  // what the faults must lead to
  bool legacy = false;
  Start start = Start::OlderImage;
};

// --- The table ---

struct Place {
  const char* name;
  std::uint32_t chip;
  std::uint32_t block;   // for erase faults
  std::uint32_t sector;  // for the sector faults
};
constexpr Place PLACES[] = {
    {"Flash1First", 1, 12, 1536}, {"Flash1Middle", 1, 13, 1792}, {"Flash1Last", 1, 15, 2047},
    {"Flash2First", 2, 0, 0},     {"Flash2Middle", 2, 1, 128},   {"Flash2Last", 2, 2, 257},
};

struct KindRule {
  const char* kind;
  bool onBlock;
  ExitStatus once;
  ExitStatus persistent;
};
constexpr KindRule KINDS[] = {
    // The block keeps the older image's bytes, which programming cannot raise: nothing verifies.
    {"erase", true, EXIT_STATUS_FAILED, EXIT_STATUS_FAILED},
    // Written again and verified; a write that never succeeds leaves the sector erased.
    {"write", false, EXIT_STATUS_OK, EXIT_STATUS_FAILED},
    // Nothing proved the sector: the image stays unverified.
    {"read", false, EXIT_STATUS_FAILED, EXIT_STATUS_FAILED},
    // A bad read-back is written again; a bit that always flips outlasts the bound.
    {"flip", false, EXIT_STATUS_OK, EXIT_STATUS_FAILED},
};

std::vector<Case> Matrix() {
  std::vector<Case> cases;
  for (const KindRule& rule : KINDS) {
    for (const Place& place : PLACES) {
      const std::string at = std::string(rule.kind) + ":" + std::to_string(place.chip) + ":" +
                             std::to_string(rule.onBlock ? place.block : place.sector);
      const std::string name = std::string(1, static_cast<char>(rule.kind[0] - 'a' + 'A')) +
                               (rule.kind + 1) + "_" + place.name;
      cases.push_back({name + "_Once", {at + ":1"}, rule.once});
      cases.push_back({name + "_Persistent", {at}, rule.persistent});
    }
  }
  // A failed NAND block erase is reported and changes nothing.
  for (const char* block : {"0", "2047"}) {
    cases.push_back({std::string("Nand_Block") + block + "_Once",
                     {std::string("nand:") + block + ":1"},
                     EXIT_STATUS_OK,
                     true});
    cases.push_back({std::string("Nand_Block") + block + "_Persistent",
                     {std::string("nand:") + block},
                     EXIT_STATUS_OK,
                     true});
  }
  const Case pairs[] = {
      // An erase and a write fault in one block.
      {"EraseAndWriteInOneBlock_OlderImage", {"erase:1:13", "write:1:1664:1"}, EXIT_STATUS_FAILED},
      {"EraseAndWriteInOneBlock_Blank",
       {"erase:2:1:1", "write:2:128:1"},
       EXIT_STATUS_OK,
       false,
       Start::Blank},
      // Failures whose sectors verify all the same.
      {"EraseOverTheSameImage", {"erase:1:15"}, EXIT_STATUS_OK, false, Start::SameImage},
      {"EraseAndWriteForeverOverTheSameImage",
       {"erase:2:2", "write:2:257"},
       EXIT_STATUS_OK,
       false,
       Start::SameImage},
      // Both chips, across the chip switch.
      {"WriteOnceOnBothChips", {"write:1:2047:1", "write:2:0:1"}, EXIT_STATUS_OK},
      {"ReadOnFlash1FlipOnFlash2", {"read:1:1536:1", "flip:2:257"}, EXIT_STATUS_FAILED},
      {"EraseOnBothChips", {"erase:1:12:1", "erase:2:2:1"}, EXIT_STATUS_FAILED},
      // The rewrite bound: the eighth write is the last one.
      {"FlipSevenTimes", {"flip:1:1700:7"}, EXIT_STATUS_OK},
      {"FlipEightTimes", {"flip:2:5:8"}, EXIT_STATUS_FAILED},
      // First-release devices: formatted only after a verified image.
      {"LegacyWriteOnceAndNand", {"write:1:1536:1", "nand:1000:1"}, EXIT_STATUS_OK, true},
      {"LegacyReadFails", {"read:2:0:1", "nand:0"}, EXIT_STATUS_FAILED, true},
  };
  cases.insert(cases.end(), std::begin(pairs), std::end(pairs));
  return cases;
}

// --- What the faults must do to the transcript ---

template <typename... Args>
std::string Printf(const char* format, Args... args) {
  char buffer[128];
  const int length = std::snprintf(buffer, sizeof buffer, format, args...);
  return std::string(buffer, static_cast<std::size_t>(std::max(length, 0)));
}

struct Expected {
  std::vector<std::string> lines;  // every fault message, in order
  ExitStatus status = EXIT_STATUS_OK;
};

// Works the faults through the erase and write phases over the chips as they start: an erased
// block is 0xFF, programming only clears bits, a failed write programs nothing, a failed read
// proves nothing, a flipped read differs.
Expected Derive(const Case& row, const Chips& start, std::span<const std::uint8_t> image) {
  Expected expected;
  sim::FaultSet faults(ParseFaults(row.faults));
  std::vector<bool> erased[2];
  for (const ChipPiece& block : ImageBlocks()) {
    std::vector<bool>& chip = erased[block.chip - 1];
    chip.resize(std::max<std::size_t>(chip.size(), block.number + 1), false);
    chip[block.number] = !faults.Strike(sim::FaultKind::Erase, block.chip, block.number);
    if (!chip[block.number]) {
      expected.lines.push_back(
          Printf("\r\nErase fail at Flash %u - block %u\r\n", block.chip, block.number));
    }
  }
  bool verified = true;
  for (const ChipPiece& sector : ImageSectors()) {
    std::vector<std::uint8_t> held(SECTOR, 0xFF);
    if (!erased[sector.chip - 1][sector.chipOffset / BLOCK]) {
      std::copy_n(start[sector.chip].begin() + static_cast<std::ptrdiff_t>(sector.chipOffset),
                  SECTOR, held.begin());
    }
    const auto wanted = image.subspan(sector.imageOffset, sector.imageBytes);
    for (std::uint32_t writes = 1;; ++writes) {
      if (faults.Strike(sim::FaultKind::Write, sector.chip, sector.number)) {
        expected.lines.push_back(Printf("Flash %u Write Error: %u\n", sector.chip, sector.number));
      } else {
        for (std::uint32_t i = 0; i < sector.imageBytes; ++i) held[i] &= wanted[i];
      }
      if (faults.Strike(sim::FaultKind::Read, sector.chip, sector.number)) {
        expected.lines.push_back(Printf("Flash %u Read Error: %u\n", sector.chip, sector.number));
        verified = false;
        break;
      }
      const bool flipped = faults.Strike(sim::FaultKind::Flip, sector.chip, sector.number);
      if (!flipped && std::equal(wanted.begin(), wanted.end(), held.begin())) break;
      if (writes == MAX_SECTOR_WRITES) {
        expected.lines.push_back(Printf("Flash %u Verify Error: %u\n", sector.chip, sector.number));
        verified = false;
        break;
      }
    }
  }
  if (!verified) {
    expected.lines.emplace_back(VERIFICATION_FAILED);
    expected.status = EXIT_STATUS_FAILED;
  } else if (row.legacy) {
    for (std::uint32_t block = 0; block < NAND_BLOCKS; ++block) {
      if (faults.Strike(sim::FaultKind::Nand, 0, block)) {
        expected.lines.push_back(Printf("\r\nErase fail at NANDFLASH - block %u\r\n", block));
      }
    }
  }
  return expected;
}

// --- The run ---

class FaultMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, ReportsEveryFaultAndEndsTruthfully) {
  const Case& row = GetParam();
  const TestPayload payload = TestPayload::Make(IMAGE_SIZE);
  TestDevice device(DeviceOptions(row.legacy, ParseFaults(row.faults)));
  const Chips before = PrepareChips(device, row.start, payload.image);
  const SettingsSnapshot settingsBefore = ReadSettings(device);
  const Expected expected = Derive(row, before, payload.image);
  ASSERT_EQ(expected.status, row.status) << "the faults do not do what the row says";

  const ExitStatus status = RunUpdate(device.platform(), u"-s", payload.Store());

  EXPECT_EQ(status, row.status);
  EXPECT_THAT(FaultLines(device.output()), ::testing::ElementsAreArray(expected.lines));
  EXPECT_TRUE(ReservedAreaUntouched(device));
  EXPECT_TRUE(OutsideImageUnchanged(device, before));
  if (status == EXIT_STATUS_OK) {
    EXPECT_TRUE(ImageProgrammed(device, payload.image));
  }
  if (!HoldsImage(device, payload.image)) {
    EXPECT_EQ(status, EXIT_STATUS_FAILED);
  }

  const bool formatted = device.platform().state().nandFormats > 0;
  if (status == EXIT_STATUS_OK && !row.legacy) {
    EXPECT_TRUE(SettingsSaved(device));
  } else {
    EXPECT_TRUE(SettingsLeft(device, settingsBefore, formatted));
  }

  if (status != EXIT_STATUS_OK) {
    // Both phases ran to their end; then the cleanup, and no format or restart.
    EXPECT_TRUE(
        EndsWith(device.output(), std::string("\rUpdate Complete...                  \r\n") +
                                      std::string(VERIFICATION_FAILED) +
                                      std::string(row.legacy ? STILL_CLAIMED : "")));
    EXPECT_TRUE(DriversRemoved(device));
    EXPECT_EQ(CountRequests(device, sim::nor_request::ERASE_NAND_BLOCK), 0u);
    EXPECT_FALSE(device.platform().restartRequested());
    EXPECT_TRUE(device.platform().pauses().empty());
  } else if (row.legacy) {
    EXPECT_TRUE(EndsWith(device.output(), LEGACY_END));
    EXPECT_EQ(CountRequests(device, sim::nor_request::ERASE_NAND_BLOCK), NAND_BLOCKS);
    EXPECT_TRUE(device.platform().restartRequested());
  } else {
    EXPECT_TRUE(EndsWith(device.output(), NORMAL_END));
    EXPECT_TRUE(DriversRemoved(device));
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(Matrix()),
                         [](const auto& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace fw::test::promises
