// The console dialogue on the simulated console: what is read, what is skipped, what is shown.
#include "core/dialogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_device.h"

namespace fw {
namespace {

using test::TestDevice;
using test::TestDeviceOptions;

TestDeviceOptions WithInput(std::string input, bool legacy = false) {
  TestDeviceOptions options;
  options.legacy = legacy;
  options.input = std::move(input);
  return options;
}

using sim::SimOp;
using test::CountCalls;

std::size_t Reads(const TestDevice& device) { return CountCalls(device, SimOp::ConsoleReadChar); }

TEST(DialogueTest, ConfirmationReadsExactlyOneCharacter) {
  const struct {
    const char* input;
    char16_t answer;
  } cases[] = {
      {"y", u'y'},
      {"Y", u'Y'},
      {"yes\n", u'y'},
      {"n", u'n'},
      {"\n", u'\n'},
      {"\r\ny", u'\r'},
      {" y", u' '},
      {"", 0},                  // end of input declines
      {"\xC3\xA9", u'\u00E9'},  // one character, however many bytes it took
  };
  for (const auto& c : cases) {
    TestDevice device(WithInput(c.input));
    EXPECT_EQ(ReadConfirmation(device.platform(), false), c.answer) << c.input;
    EXPECT_EQ(Reads(device), 1u) << c.input;
    EXPECT_EQ(device.output(), "") << c.input;  // nothing is echoed
  }
}

TEST(DialogueTest, SilentConfirmationShowsItsAnswerAndReadsNothing) {
  TestDevice device(WithInput("n"));
  EXPECT_EQ(ReadConfirmation(device.platform(), true), u'y');
  EXPECT_EQ(device.output(), "Y\n");
  EXPECT_EQ(Reads(device), 0u);
}

TEST(DialogueTest, YesNoSkipsEverythingButTheFourLetters) {
  const struct {
    const char* input;
    bool silentAnswer;
    bool answer;
    std::size_t reads;
    const char* output;
  } cases[] = {
      {"y", false, true, 1, ""},
      {"Y", false, true, 1, ""},
      {"n", true, false, 1, ""},
      {"N", true, false, 1, ""},
      {"\r\n\r\nY", false, true, 5, ""},
      {"x 7?\tn", true, false, 6, ""},
      {"\xC3\x9Dy", false, true, 2, ""},  // a letter beyond ASCII is skipped too
      // End of input: the question's silent answer, shown as silent mode shows it.
      {"", true, true, 1, "Y\n"},
      {"", false, false, 1, "N\n"},
      {"\r\n", false, false, 3, "N\n"},
      {"abc", true, true, 4, "Y\n"},
  };
  for (const auto& c : cases) {
    TestDevice device(WithInput(c.input));
    EXPECT_EQ(ReadYesNo(device.platform(), false, c.silentAnswer ? u"Y\n" : u"N\n", c.silentAnswer),
              c.answer)
        << c.input;
    EXPECT_EQ(Reads(device), c.reads) << c.input;
    EXPECT_EQ(device.output(), c.output) << c.input;
  }
}

TEST(DialogueTest, QuestionsShareOneStreamAfterTheConfirmation) {
  // The confirmation takes one character; the rest of its line reaches the next question.
  TestDevice device(WithInput("yn\r\nzY\n"));
  Platform& p = device.platform();
  EXPECT_EQ(ReadConfirmation(p, false), u'y');
  EXPECT_FALSE(ReadYesNo(p, false, u"Y\n", true));   // the 'n' typed after the 'y'
  EXPECT_TRUE(ReadYesNo(p, false, u"Y\n", true));    // CR, LF and 'z' skipped
  EXPECT_FALSE(ReadYesNo(p, false, u"N\n", false));  // LF skipped, then end of input
  EXPECT_EQ(device.output(), "N\n");
  EXPECT_EQ(Reads(device), 8u);
}

TEST(DialogueTest, SilentYesNoShowsTheSilentTextAndReadsNothing) {
  TestDevice device(WithInput("nny"));
  Platform& p = device.platform();
  EXPECT_TRUE(ReadYesNo(p, true, u"Y\n", true));
  EXPECT_FALSE(ReadYesNo(p, true, u"N\n", false));
  EXPECT_EQ(device.output(), "Y\nN\n");
  EXPECT_EQ(Reads(device), 0u);
}

TEST(DialogueTest, RebootProgramIsWaitedForWhileStillActive) {
  TestDevice device;
  LaunchReboot(device.platform());

  const std::vector<sim::SimCall>& calls = device.calls();
  ASSERT_FALSE(calls.empty());
  const sim::SimCall& start = calls[0];
  ASSERT_EQ(start.op, SimOp::StartProgram);
  EXPECT_EQ(start.path, u"\\windows\\reboot.exe");
  EXPECT_EQ(start.commandLine, u"1");
  EXPECT_EQ(start.code, PROCESS_NEW_CONSOLE);
  ASSERT_EQ(start.result, 1);
  ASSERT_TRUE(start.handleOut.has_value());
  const std::int64_t process = *start.handleOut;

  // The simulated program reads as running for three queries: each query is followed by a
  // pause, the last one included, and the handle is closed after the wait.
  struct Step {
    SimOp op;
    std::int64_t object;            // the process; unused for a pause
    std::uint32_t exitCodeOrPause;  // the exit code answered, or the pause's milliseconds
    bool operator==(const Step&) const = default;
  };
  std::vector<Step> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back({SimOp::QueryExitCode, process, EXIT_CODE_STILL_ACTIVE});
    expected.push_back({SimOp::Pause, 0, 100});
  }
  expected.push_back({SimOp::QueryExitCode, process, 0});
  expected.push_back({SimOp::Pause, 0, 100});
  expected.push_back({SimOp::CloseObject, process, 0});
  std::vector<Step> wait;
  for (std::size_t i = 1; i < calls.size(); ++i) {
    const sim::SimCall& c = calls[i];
    EXPECT_NE(c.result == 0 && c.op != SimOp::Pause, true) << "call " << i << " failed";
    wait.push_back({c.op, c.op == SimOp::Pause ? 0 : c.object,
                    c.op == SimOp::Pause ? c.code : c.exitCode.value_or(0)});
  }
  EXPECT_EQ(wait, expected);
  EXPECT_TRUE(device.platform().rebootRequested());
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u);
  EXPECT_EQ(device.output(), "");
}

TEST(DialogueTest, RebootProgramThatDoesNotStartIsNotWaitedFor) {
  TestDevice device;
  std::filesystem::remove(device.HostPath(u"\\Windows\\reboot.exe"));
  LaunchReboot(device.platform());
  EXPECT_EQ(CountCalls(device, SimOp::StartProgram), 1u);
  EXPECT_EQ(CountCalls(device, SimOp::QueryExitCode), 0u);
  EXPECT_TRUE(device.platform().pauses().empty());
  EXPECT_EQ(CountCalls(device, SimOp::CloseObject), 0u);
  EXPECT_EQ(device.output(), "");  // a failed start is not reported
}

}  // namespace
}  // namespace fw
