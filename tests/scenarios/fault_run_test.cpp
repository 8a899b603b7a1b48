// Whole runs that meet trouble: another model, an image too large, flash faults, a power cut.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/update_sequence.h"
#include "tests/scenarios/scenario_run.h"
#include "tests/support/scenario_model.h"
#include "tests/support/test_device.h"
#include "tests/support/test_payload.h"

namespace fw::test::scenario {
namespace {

// Identifiers of devices this payload is not for.
struct ModelCase {
  const char* name;
  const char* objectId;
};
void PrintTo(const ModelCase& row, std::ostream* out) { *out << row.name; }
constexpr ModelCase MODEL_CASES[] = {
    {"AnotherModel", "1.3.6.1.4.1.5307.11.2650"},
    {"ExpectedWithoutItsLastCharacter", "1.3.6.1.4.1.5307.11.264"},
    {"EmptyIdentifier", ""},
};

class WrongModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(WrongModel, StopsBeforeWritingAnything) {
  const TestPayload payload = TestPayload::Make(300000);
  TestDeviceOptions options = DeviceOptions(Release::Current);
  options.registryText = DeviceRegistry("V1.1", GetParam().objectId);
  TestDevice device(options);
  const std::vector<std::uint8_t> autolaunchBefore = device.ReadFile(AUTOLAUNCH_FILE);

  EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload.Store()), EXIT_STATUS_FAILED);

  EXPECT_EQ(device.output(), std::string(GetParam().objectId) + "\n" + std::string(WRONG_MODEL));
  EXPECT_FALSE(device.FileExists(u"\\norfmd1.dll"));
  EXPECT_FALSE(device.FileExists(u"\\norfmd2.dll"));
  EXPECT_EQ(device.ReadFile(AUTOLAUNCH_FILE), autolaunchBefore);
  EXPECT_EQ(CountCalls(device, sim::SimOp::OpenFileOrDevice), 0u);
  EXPECT_EQ(CountCalls(device, sim::SimOp::LoadDeviceDriver), 0u);
  const Chips untouched = NewDeviceChips(SMALL_CHIPS);
  EXPECT_TRUE(SameBytes(device.platform().chip(1), untouched.flash1));
  EXPECT_TRUE(SameBytes(device.platform().chip(2), untouched.flash2));
}

INSTANTIATE_TEST_SUITE_P(Identifiers, WrongModel, ::testing::ValuesIn(MODEL_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(MissingLockLibrary, StopsAtTheDriverLoadAndLeavesWhatWasInstalled) {
  // A current release whose device lacks "fsdcs.dll": the flash driver cannot load.
  const TestPayload payload = TestPayload::Make(300000);
  TestDeviceOptions options = DeviceOptions(Release::Current);
  options.legacy = true;  // the files of a first-release device, without the library
  TestDevice device(options);

  EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload.Store()), EXIT_STATUS_FAILED);

  EXPECT_EQ(device.output(), Identification(EXPECTED_ID, "V1.1") + std::string(DESCRIPTION_LINE) +
                                 "\nMissing \\norfmd1.dll file!!\n");
  // No cleanup: the module files and the first key stay; the second row was never tried.
  EXPECT_EQ(device.ReadFile(u"\\norfmd1.dll"), payload.driver);
  EXPECT_EQ(device.ReadFile(u"\\norfmd2.dll"), payload.driver);
  EXPECT_NE(device.platform().registry().FindKey(u"Drivers\\BuiltIn\\NORFMD1"), nullptr);
  EXPECT_EQ(device.platform().registry().FindKey(u"Drivers\\BuiltIn\\NORFMD2"), nullptr);
  EXPECT_FALSE(device.FileExists(u"\\fsdcs.dll"));
  EXPECT_EQ(CountCalls(device, sim::SimOp::ControlDevice), 0u);
}

TEST(MissingImage, StopsAfterOpeningTheDevicesAndRemovesTheDrivers) {
  const TestPayload payload = TestPayload::Make(0);  // a store without entry 101
  TestDevice device(DeviceOptions(Release::Current));

  EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload.Store()), EXIT_STATUS_FAILED);

  EXPECT_EQ(device.output(), Identification(EXPECTED_ID, "V1.1") + std::string(DESCRIPTION_LINE) +
                                 "FindResource failed\n");
  ExpectDevicesClosedBeforeDriversRemoved(device);
  ExpectDriversRemoved(device);
  EXPECT_EQ(CountCalls(device, sim::SimOp::ControlDevice), 0u);
}

TEST(TooLargeImage, StopsBeforeAnyEraseAndRemovesTheDrivers) {
  // 64 KiB blocks allow 0x1E20000 / 0x10000 = 482 blocks; one byte more needs a 483rd.
  const TestPayload payload = TestPayload::Make(482 * 0x10000 + 1);
  TestDevice device(DeviceOptions(Release::Current));

  EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload.Store()), EXIT_STATUS_FAILED);

  EXPECT_TRUE(SameTranscript(device.output(), Opening("V1.1", "Y\n") + std::string(PROCEDURE_LINE) +
                                                  std::string(TOO_LARGE)));
  EXPECT_EQ(CountRequests(device, sim::nor_request::ERASE_BLOCK), 0u);
  EXPECT_EQ(CountRequests(device, sim::nor_request::WRITE_SECTOR), 0u);
  ExpectDevicesClosedBeforeDriversRemoved(device);
  ExpectDriversRemoved(device);
  const Chips untouched = NewDeviceChips(SMALL_CHIPS);
  EXPECT_TRUE(SameBytes(device.platform().chip(1), untouched.flash1));
  EXPECT_TRUE(SameBytes(device.platform().chip(2), untouched.flash2));
  EXPECT_TRUE(device.platform().pauses().empty());
}

// Faults met during programming (and the NAND format), on a 300,000-byte image: flash 1 sectors
// 1536 to 2047, then flash 2 sectors 0 to 73, the last one short.
struct FaultCase {
  const char* name;
  Release release;
  std::vector<std::string> faults;
  std::string shows;  // lines the transcript holds together, in this order
  ExitStatus status;
  std::uint32_t imageSize = 300000;
  bool blankFlash2 = false;  // flash 2 erased before the run
};
void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }

std::string Repeated(std::string_view line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

const FaultCase FAULT_CASES[] = {
    // The failed block keeps its old bytes, so no sector of it verifies.
    {"EraseFailsOverOldBytes",
     Release::Current,
     {"erase:2:0"},
     "\r\nErase fail at Flash 2 - block 0\r\n\t\t100%\r",
     EXIT_STATUS_FAILED},
    // A block that is blank already: the failure is reported and the image still verifies.
    {"EraseFailsOnABlankBlock",
     Release::Current,
     {"erase:2:0"},
     "\r\nErase fail at Flash 2 - block 0\r\n\t\t100%\r",
     EXIT_STATUS_OK,
     300000,
     true},
    {"WriteFailsOnce",
     Release::Current,
     {"write:1:1536:1"},
     "\nUpdating:\rFlash 1 Write Error: 1536\n\t\t  0.0%\r",
     EXIT_STATUS_OK},
    // Eight writes, then the verify error right after the last read-back.
    {"WriteFailsForever",
     Release::Current,
     {"write:2:5"},
     Repeated("Flash 2 Write Error: 5\n", 8) + "Flash 2 Verify Error: 5\n",
     EXIT_STATUS_FAILED},
    {"ReadFails",
     Release::Current,
     {"read:1:1600"},
     "Flash 1 Read Error: 1600\n",
     EXIT_STATUS_FAILED},
    {"ReadFailsOnTheShortLastSector",
     Release::Current,
     {"read:2:73"},
     "Flash 2 Read Error: 73\n\rUpdate Complete",
     EXIT_STATUS_FAILED},
    {"BitFlipsOnce", Release::Current, {"flip:2:10:1"}, "", EXIT_STATUS_OK},
    // The eighth write verifies: no error.
    {"BitFlipsSevenTimes", Release::Current, {"flip:1:2047:7"}, "", EXIT_STATUS_OK},
    {"BitFlipsForever",
     Release::Current,
     {"flip:1:1700"},
     "Flash 1 Verify Error: 1700\n",
     EXIT_STATUS_FAILED},
    // Flash 1 holds 4 image blocks and flash 2 16: a 22-block image cannot be written whole.
    {"Flash2RunsOut",
     Release::Current,
     {},
     "\t\t 90%\r\rErase Complete",
     EXIT_STATUS_FAILED,
     1400000},
    {"NandBlocksFail",
     Release::Legacy,
     {"nand:5", "nand:2047"},
     "\r\nErase fail at NANDFLASH - block 5\r\n\t\t\t\t  0%\r",
     EXIT_STATUS_OK},
    // An unverified image on a first-release device: no format, no restart.
    {"LegacyBitFlipsForever",
     Release::Legacy,
     {"flip:1:1700"},
     "Flash 1 Verify Error: 1700\n",
     EXIT_STATUS_FAILED},
};

class FaultRun : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultRun, ReportsEachFaultAndEndsAsTheVerificationDecides) {
  const FaultCase& row = GetParam();
  const std::vector<sim::Fault> faults = ParseFaults(row.faults);
  const TestPayload payload = TestPayload::Make(row.imageSize);
  TestDevice device(DeviceOptions(row.release, "", faults));
  std::optional<Chips> start;
  if (row.blankFlash2) {
    std::span<std::uint8_t> flash2 = device.platform().chip(2);
    std::fill(flash2.begin(), flash2.end(), 0xFF);
    start = NewDeviceChips(SMALL_CHIPS);
    std::fill(start->flash2.begin(), start->flash2.end(), 0xFF);
  }
  const bool legacy = row.release == Release::Legacy;
  const Programming programming = ModelProgramming(SMALL_CHIPS, payload.image, faults, start);
  ASSERT_EQ(programming.programmed, row.status == EXIT_STATUS_OK);  // the model agrees

  EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload.Store()), row.status);

  std::string expected = Opening(legacy ? "V1.0" : "V1.1", "Y\n") + std::string(PROCEDURE_LINE);
  if (legacy) expected += LEGACY_NOTICE;
  expected += programming.text;
  if (programming.programmed) {
    expected += legacy ? ModelNandFormat(faults)
                       : std::string(LAN_REPORTS) + ClosingQuestions("Y\n", "Y\n", "N\n");
  } else if (legacy) {
    expected += STILL_CLAIMED;
  }
  EXPECT_TRUE(SameTranscript(device.output(), expected));
  EXPECT_NE(device.output().find(row.shows), std::string::npos) << Escaped(row.shows);
  const std::string failedEnd =
      std::string(VERIFICATION_FAILED) + std::string(legacy ? STILL_CLAIMED : "");
  EXPECT_EQ(device.output().ends_with(failedEnd), row.status == EXIT_STATUS_FAILED);
  EXPECT_TRUE(SameBytes(device.platform().chip(1), programming.chips.flash1));
  EXPECT_TRUE(SameBytes(device.platform().chip(2), programming.chips.flash2));
  EXPECT_EQ(CountRequests(device, sim::nor_request::WRITE_SECTOR), programming.writeRequests);
  EXPECT_EQ(device.platform().restartRequested(), legacy && programming.programmed);
  if (legacy && programming.programmed) {
    ExpectDriversLeft(device);
  } else {
    if (!programming.programmed) ExpectDevicesClosedBeforeDriversRemoved(device);
    ExpectDriversRemoved(device);
  }
  if (!programming.programmed) {
    EXPECT_EQ(CountRequests(device, sim::nor_request::ERASE_NAND_BLOCK), 0u);
    EXPECT_TRUE(device.platform().pauses().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultRun, ::testing::ValuesIn(FAULT_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PowerCut, ASecondRunAfterTheRestartCompletesTheUpdate) {
  const TestPayload payload = TestPayload::Make(300000);
  // 5 erases, then a write and a read-back per sector: the power goes after 300 sectors.
  TestDevice device(DeviceOptions(Release::Current, "", ParseFaults({"power:605"})));
  const Chips updated = UpdatedChips(SMALL_CHIPS, payload.image);

  (void)RunUpdate(device.platform(), u"-s", payload.Store());
  ASSERT_TRUE(device.platform().poweredOff());
  // The first 300 sectors made it; the image does not verify as a whole.
  const std::span<const std::uint8_t> flash1 = device.platform().chip(1);
  EXPECT_TRUE(std::equal(payload.image.begin(), payload.image.begin() + std::ptrdiff_t{300} * 512,
                         flash1.begin() + 0xC0000));
  EXPECT_FALSE(SameBytes(flash1, updated.flash1));

  device.Restart();
  const Programming programming = ModelProgramming(SMALL_CHIPS, payload.image);
  EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload.Store()), EXIT_STATUS_OK);

  EXPECT_TRUE(SameTranscript(device.output(), Opening("V1.1", "Y\n") + std::string(PROCEDURE_LINE) +
                                                  programming.text + std::string(LAN_REPORTS) +
                                                  ClosingQuestions("Y\n", "Y\n", "N\n")));
  EXPECT_TRUE(SameBytes(device.platform().chip(1), updated.flash1));
  EXPECT_TRUE(SameBytes(device.platform().chip(2), updated.flash2));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(device.ReadFile(LAN_FILES[i]), Utf16Le(LAN_SAVED[i])) << "lan" << i + 1;
  }
  ExpectDriversRemoved(device);
}

}  // namespace
}  // namespace fw::test::scenario
