// Whole runs of a 700-byte image over the small chips, each with one kind of flash fault, against
// programming transcripts and chip bytes written out by hand, not worked out by a model. They are
// also what the model of tests/support/scenario_model.h is checked against.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/update_sequence.h"
#include "tests/scenarios/scenario_run.h"
#include "tests/support/scenario_model.h"
#include "tests/support/test_device.h"
#include "tests/support/test_payload.h"

namespace fw::test::scenario {
namespace {

// Two sectors of flash 1, 1536 (512 bytes) and 1537 (188 bytes), in its block 12 at 0xC0000.
// Progress is per mille of the image written: 512 * 1000 / 700 is 731, shown as 73.1%.
constexpr std::uint32_t IMAGE_BYTES = 700;
constexpr std::size_t IMAGE_START = 0xC0000;
constexpr std::size_t BLOCK_END = 0xD0000;

constexpr char ERASED[] =
    "\nErasing:\r\t\t100%\r\rErase Complete...               \r\n\nUpdating:\r";
constexpr char UPDATE_COMPLETE[] = "\rUpdate Complete...                  \r\n";

// What flash 1's block 12 holds after the run; everything else stays as a new device made it.
enum class Block {
  Image,       // the image, erased bytes (0xFF) after it
  OldAndImage  // never erased: the old bytes ANDed with the image, the old bytes after it
};

struct PinnedCase {
  const char* name;
  std::vector<std::string> faults;
  std::string programming;  // what the erase and write phases print
  bool verified;            // false: the verification failure ends the run, status 1
  Block block;
  std::uint32_t writeRequests;
};
void PrintTo(const PinnedCase& row, std::ostream* out) { *out << row.name; }

const PinnedCase PINNED_CASES[] = {
    {"NoFault",
     {},
     std::string(ERASED) + "\t\t 73.1%\r\t\t100.0%\r" + UPDATE_COMPLETE,
     true,
     Block::Image,
     2},
    // The block keeps its old bytes: no write can make either sector verify, and each is given
    // up after its eighth write. Progress shows 0.0% on the first pass and moves on after.
    {"EraseFails",
     {"erase:1:12"},
     "\nErasing:\r\r\nErase fail at Flash 1 - block 12\r\n\t\t100%\r"
     "\rErase Complete...               \r\n\nUpdating:\r"
     "\t\t  0.0%\rFlash 1 Verify Error: 1536\n\t\t 73.1%\rFlash 1 Verify Error: 1537\n"
     "\t\t100.0%\r" +
         std::string(UPDATE_COMPLETE) + "Firmware verification failed!!!\n",
     false,
     Block::OldAndImage,
     16},
    // The failed write programs nothing; the read-back differs and the sector is written again.
    {"WriteFailsOnce",
     {"write:1:1536:1"},
     std::string(ERASED) + "Flash 1 Write Error: 1536\n\t\t  0.0%\r\t\t 73.1%\r\t\t100.0%\r" +
         UPDATE_COMPLETE,
     true,
     Block::Image,
     3},
    // A sector that cannot be read back is passed over, and the image does not verify.
    {"ReadFails",
     {"read:1:1537"},
     std::string(ERASED) + "\t\t 73.1%\rFlash 1 Read Error: 1537\n\t\t100.0%\r" + UPDATE_COMPLETE +
         "Firmware verification failed!!!\n",
     false,
     Block::Image,
     2},
    // A bit flipped in the read-back is a difference like any other: written again, no message.
    {"BitFlipsOnce",
     {"flip:1:1536:1"},
     std::string(ERASED) + "\t\t  0.0%\r\t\t 73.1%\r\t\t100.0%\r" + UPDATE_COMPLETE,
     true,
     Block::Image,
     3},
};

// The chips a pinned run leaves, from the bytes of a new device and the image.
Chips ExpectedChips(const PinnedCase& row, const std::vector<std::uint8_t>& image) {
  Chips chips{std::vector<std::uint8_t>(SMALL_CHIPS.ChipBytes()),
              std::vector<std::uint8_t>(SMALL_CHIPS.ChipBytes())};
  for (std::uint32_t chip = 1; chip <= 2; ++chip) {
    for (std::size_t i = 0; i < chips[chip].size(); ++i) {
      chips[chip][i] = sim::InitialChipByte(chip, i);
    }
  }
  for (std::size_t i = IMAGE_START; i < BLOCK_END; ++i) {
    const bool inImage = i - IMAGE_START < image.size();
    if (row.block == Block::Image) {
      chips.flash1[i] = inImage ? image[i - IMAGE_START] : 0xFF;
    } else if (inImage) {
      chips.flash1[i] &= image[i - IMAGE_START];
    }
  }
  return chips;
}

class PinnedRun : public ::testing::TestWithParam<PinnedCase> {};

TEST_P(PinnedRun, PrintsAndLeavesWhatIsWrittenOutHere) {
  const PinnedCase& row = GetParam();
  const TestPayload payload = TestPayload::Make(IMAGE_BYTES);
  TestDevice device(DeviceOptions(Release::Current, "", ParseFaults(row.faults)));

  EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload.Store()),
            row.verified ? EXIT_STATUS_OK : EXIT_STATUS_FAILED);

  std::string expected = Opening("V1.1", "Y\n") + std::string(PROCEDURE_LINE) + row.programming;
  if (row.verified) expected += std::string(LAN_REPORTS) + ClosingQuestions("Y\n", "Y\n", "N\n");
  EXPECT_TRUE(SameTranscript(device.output(), expected));
  const Chips chips = ExpectedChips(row, payload.image);
  EXPECT_TRUE(SameBytes(device.platform().chip(1), chips.flash1));
  EXPECT_TRUE(SameBytes(device.platform().chip(2), chips.flash2));
  EXPECT_EQ(CountRequests(device, sim::nor_request::ERASE_BLOCK), 1u);
  EXPECT_EQ(CountRequests(device, sim::nor_request::WRITE_SECTOR), row.writeRequests);
  ExpectDriversRemoved(device);
}

// The model that the sweeps over larger images use prints and leaves the same.
TEST_P(PinnedRun, TheModelAgrees) {
  const PinnedCase& row = GetParam();
  const TestPayload payload = TestPayload::Make(IMAGE_BYTES);
  const Programming model = ModelProgramming(SMALL_CHIPS, payload.image, ParseFaults(row.faults));
  EXPECT_TRUE(SameTranscript(model.text, row.programming));
  EXPECT_EQ(model.programmed, row.verified);
  const Chips chips = ExpectedChips(row, payload.image);
  EXPECT_TRUE(SameBytes(model.chips.flash1, chips.flash1));
  EXPECT_TRUE(SameBytes(model.chips.flash2, chips.flash2));
  EXPECT_EQ(model.eraseRequests, 1u);
  EXPECT_EQ(model.writeRequests, row.writeRequests);
}

INSTANTIATE_TEST_SUITE_P(Faults, PinnedRun, ::testing::ValuesIn(PINNED_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The power fails at the first sector write: the block is erased, nothing is written, and the
// console has shown the erase phase and the heading of the next.
TEST(PinnedPowerCut, StopsAfterTheEraseWithTheBlockBlank) {
  const TestPayload payload = TestPayload::Make(IMAGE_BYTES);
  TestDevice device(DeviceOptions(Release::Current, "", ParseFaults({"power:1"})));

  (void)RunUpdate(device.platform(), u"-s", payload.Store());  // no one sees the status

  ASSERT_TRUE(device.platform().poweredOff());
  EXPECT_TRUE(SameTranscript(device.output(),
                             Opening("V1.1", "Y\n") + std::string(PROCEDURE_LINE) + ERASED));
  PinnedCase blank{"", {}, "", false, Block::Image, 0};
  Chips chips = ExpectedChips(blank, {});
  EXPECT_TRUE(SameBytes(device.platform().chip(1), chips.flash1));
  EXPECT_TRUE(SameBytes(device.platform().chip(2), chips.flash2));
}

}  // namespace
}  // namespace fw::test::scenario
