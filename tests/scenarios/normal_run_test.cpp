// Whole runs on the normal path: silent, answered from the console, and declined.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

using ::testing::Each;
using ::testing::ElementsAre;

// Images that end in different places of the small chips' layout (4 image blocks on flash 1).
struct ImageCase {
  const char* name;
  std::uint32_t size;
};
void PrintTo(const ImageCase& row, std::ostream* out) { *out << row.name; }
constexpr ImageCase IMAGE_CASES[] = {
    {"ShorterThanOneKiB", 700},           // two sectors, the second short; exact progress
    {"FillsFlash1Exactly", 4 * 0x10000},  // flash 2 is neither erased nor written
    {"OneByteOnFlash2", 4 * 0x10000 + 1},
    {"SpansBothChips", 300000},
};

class SilentRun : public ::testing::TestWithParam<ImageCase> {};

TEST_P(SilentRun, ProgramsTheImageSavesTheSettingsAndRemovesTheDrivers) {
  const TestPayload payload = TestPayload::Make(GetParam().size);
  TestDevice device(DeviceOptions(Release::Current));
  const Programming programming = ModelProgramming(SMALL_CHIPS, payload.image);
  ASSERT_TRUE(programming.programmed);

  EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload.Store()), EXIT_STATUS_OK);

  EXPECT_TRUE(SameTranscript(device.output(), Opening("V1.1", "Y\n") + std::string(PROCEDURE_LINE) +
                                                  programming.text + std::string(LAN_REPORTS) +
                                                  ClosingQuestions("Y\n", "Y\n", "N\n")));
  Chips expected = UpdatedChips(SMALL_CHIPS, payload.image);
  EXPECT_TRUE(SameBytes(device.platform().chip(1), expected.flash1));
  EXPECT_TRUE(SameBytes(device.platform().chip(2), expected.flash2));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(device.ReadFile(LAN_FILES[i]), Utf16Le(LAN_SAVED[i])) << "lan" << i + 1;
  }
  EXPECT_EQ(device.ReadFile(AUTOLAUNCH_FILE), Utf16Le(AutolaunchSaved()));
  EXPECT_THAT(ExpectSettingsFilesFlushedBeforeClosed(device),
              ElementsAre(u"\\NANDFlash\\lan1.new", u"\\NANDFlash\\lan2.new",
                          u"\\NANDFlash\\lan3.new", u"\\NANDFlash\\autolaunch.new"));
  ExpectDriversRemoved(device);
  EXPECT_FALSE(device.FileExists(u"\\fsdcs.dll"));  // only a first-release device gets it
  EXPECT_THAT(device.platform().pauses(), ElementsAre(1000u));
  EXPECT_FALSE(device.platform().rebootRequested());
  EXPECT_FALSE(device.platform().restartRequested());
  EXPECT_EQ(CountRequests(device, sim::nor_request::ERASE_BLOCK), programming.eraseRequests);
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, SilentRun, ::testing::ValuesIn(IMAGE_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Answers typed at the console after the confirmation.
struct AnswerCase {
  const char* name;
  const char* input;
  const char* shownAfter[3];  // what the run prints after each closing question
  bool keepsNetwork;
  bool keepsAutolaunch;
  bool reboots;
};
void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }
constexpr AnswerCase ANSWER_CASES[] = {
    {"AllNo", "yNNN", {"", "", ""}, false, false, false},
    // Enter, digits, blanks and other letters are passed over; the first Y, y, N or n counts.
    {"YesYesNoAmongOtherKeys", "y\r\n7Y\r\n yes\r\nN\r\n", {"", "", ""}, true, true, false},
    // Input that ends after the confirmation: each question takes its silent answer.
    {"InputEndsAfterTheConfirmation", "y", {"Y\n", "Y\n", "N\n"}, true, true, false},
    {"RebootYes", "Ynny", {"", "", ""}, false, false, true},
};

class AnsweredRun : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnsweredRun, KeepsOrResetsTheSettingsAsAnswered) {
  const AnswerCase& answers = GetParam();
  const TestPayload payload = TestPayload::Make(300000);
  TestDevice device(DeviceOptions(Release::Current, answers.input));
  const std::vector<std::uint8_t> autolaunchBefore = device.ReadFile(AUTOLAUNCH_FILE);
  ASSERT_FALSE(autolaunchBefore.empty());  // a new device holds an earlier update's file
  const Programming programming = ModelProgramming(SMALL_CHIPS, payload.image);

  EXPECT_EQ(RunUpdate(device.platform(), u"", payload.Store()), EXIT_STATUS_OK);

  EXPECT_TRUE(SameTranscript(
      device.output(),
      Opening("V1.1", "") + std::string(PROCEDURE_LINE) + programming.text +
          std::string(LAN_REPORTS) +
          ClosingQuestions(answers.shownAfter[0], answers.shownAfter[1], answers.shownAfter[2])));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(device.ReadFile(LAN_FILES[i]),
              Utf16Le(answers.keepsNetwork ? LAN_SAVED[i] : LAN_DEFAULTS[i]))
        << "lan" << i + 1;
  }
  EXPECT_EQ(device.ReadFile(AUTOLAUNCH_FILE),
            answers.keepsAutolaunch ? Utf16Le(AutolaunchSaved()) : autolaunchBefore);
  ExpectDriversRemoved(device);
  const std::vector<std::uint32_t>& pauses = device.platform().pauses();
  ASSERT_FALSE(pauses.empty());
  EXPECT_EQ(pauses.front(), 1000u);
  const std::vector<std::uint32_t> polls(pauses.begin() + 1, pauses.end());
  EXPECT_EQ(device.platform().rebootRequested(), answers.reboots);
  if (answers.reboots) {
    // Started with "1" in a console of its own, then queried, with a 100 ms pause after each
    // query, until its exit code stopped reading 259.
    const std::vector<sim::SimCall> starts = CallsOf(device, sim::SimOp::StartProgram);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].path, u"\\windows\\reboot.exe");
    EXPECT_EQ(starts[0].commandLine, u"1");
    EXPECT_EQ(starts[0].code, PROCESS_NEW_CONSOLE);
    EXPECT_EQ(starts[0].result, 1);
    const std::vector<sim::SimCall> queries = CallsOf(device, sim::SimOp::QueryExitCode);
    ASSERT_FALSE(queries.empty());
    for (std::size_t i = 0; i + 1 < queries.size(); ++i) {
      EXPECT_EQ(queries[i].exitCode, EXIT_CODE_STILL_ACTIVE);
    }
    ASSERT_TRUE(queries.back().exitCode.has_value());
    EXPECT_NE(queries.back().exitCode, EXIT_CODE_STILL_ACTIVE);
    EXPECT_EQ(polls.size(), queries.size());
    EXPECT_THAT(polls, Each(100u));
  } else {
    EXPECT_TRUE(polls.empty());
    EXPECT_EQ(CountCalls(device, sim::SimOp::StartProgram), 0u);
  }
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, AnsweredRun, ::testing::ValuesIn(ANSWER_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Confirmations that are not Y or y; only the first character counts.
struct DeclineCase {
  const char* name;
  const char* input;
};
void PrintTo(const DeclineCase& row, std::ostream* out) { *out << row.name; }
constexpr DeclineCase DECLINE_CASES[] = {
    {"No", "n"},
    {"EnterOnly", "\r\n"},
    {"YesAfterEnter", "\ny"},
    {"NoInputAtAll", ""},
};

class DeclinedRun : public ::testing::TestWithParam<DeclineCase> {};

TEST_P(DeclinedRun, TouchesNoFlashAndRemovesTheDrivers) {
  const TestPayload payload = TestPayload::Make(300000);
  TestDevice device(DeviceOptions(Release::Current, GetParam().input));
  const std::vector<std::uint8_t> lan1Before = device.ReadFile(LAN_FILES[0]);

  EXPECT_EQ(RunUpdate(device.platform(), u"", payload.Store()), EXIT_STATUS_OK);

  EXPECT_TRUE(SameTranscript(device.output(), Opening("V1.1", "")));
  const Chips untouched = NewDeviceChips(SMALL_CHIPS);
  EXPECT_TRUE(SameBytes(device.platform().chip(1), untouched.flash1));
  EXPECT_TRUE(SameBytes(device.platform().chip(2), untouched.flash2));
  EXPECT_EQ(CountRequests(device, sim::nor_request::ERASE_BLOCK), 0u);
  ExpectDevicesClosedBeforeDriversRemoved(device);
  ExpectDriversRemoved(device);
  EXPECT_EQ(device.ReadFile(LAN_FILES[0]), lan1Before);
  EXPECT_TRUE(device.platform().pauses().empty());
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Confirmations, DeclinedRun, ::testing::ValuesIn(DECLINE_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace fw::test::scenario
