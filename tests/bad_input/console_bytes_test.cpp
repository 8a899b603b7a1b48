// Console input that ends early or is not UTF-8, handed to the runner: the run ends or skips as
// the dialogue says.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/bad_input/runner_fixture.h"

namespace fw::test {
namespace {

enum class Lan { Old, Saved, Defaults };
enum class Launch { Old, Saved };

struct ConsoleCase {
  const char* name;
  std::string input;
  bool programmed;      // false: declined at the confirmation
  std::string closing;  // the transcript from the network question on
  Lan lan = Lan::Old;
  Launch launch = Launch::Old;
  bool reboot = false;
  bool inputEnds = false;  // declined: the confirmation met the end of input
};
void PrintTo(const ConsoleCase& c, std::ostream* out) { *out << c.name; }

constexpr std::string_view CONFIRMATION = "Continue the process? (y/n)";
const std::string NET = "Do you want to keep the current network settings on the next boot (Y/N)?";
const std::string AUTO = "Do you want to keep the current automatic launch settings.(Y/N)?";
const std::string REBOOT = "Reboot now? (Y/N)";

ConsoleCase Declined(const char* name, std::string input) {
  return {name, std::move(input), false, "", Lan::Old, Launch::Old, false};
}
ConsoleCase DeclinedAtTheEnd(const char* name, std::string input) {
  return {name, std::move(input), false, "", Lan::Old, Launch::Old, false, true};
}

const ConsoleCase CONSOLE_CASES[] = {
    DeclinedAtTheEnd("EndsBeforeTheConfirmation", ""),
    {"EndsAtTheNetworkQuestion", "y", true, NET + "Y\n" + AUTO + "Y\n" + REBOOT + "N\n", Lan::Saved,
     Launch::Saved},
    {"EndsAtTheNetworkQuestionAfterSkippedBytes", "y\r\n x", true,
     NET + "Y\n" + AUTO + "Y\n" + REBOOT + "N\n", Lan::Saved, Launch::Saved},
    {"EndsAtTheAutolaunchQuestion", "yN", true, NET + AUTO + "Y\n" + REBOOT + "N\n", Lan::Defaults,
     Launch::Saved},
    {"EndsAtTheRebootQuestion", "ynn", true, NET + AUTO + REBOOT + "N\n", Lan::Defaults},
    {"EndsAtTheRebootQuestionAfterAYes", "yYn", true, NET + AUTO + REBOOT + "N\n", Lan::Saved},
    {"AnsweredToTheEnd", "yNNY", true, NET + AUTO + REBOOT, Lan::Defaults, Launch::Old, true},
    // At the confirmation one character is read: whatever is not Y or y declines.
    Declined("ConfirmationInvalidByte", "\xFFy"),
    Declined("ConfirmationLoneContinuationByte", "\x80y"),
    Declined("ConfirmationCutSequence", "\xC3y"),
    DeclinedAtTheEnd("ConfirmationCutSequenceAtTheEnd", "\xE2\x82"),
    Declined("ConfirmationOverlongY", "\xC1\xB9"),
    Declined("ConfirmationOverlongYInThreeBytes", "\xE0\x81\xB9"),
    Declined("ConfirmationEncodedSurrogate", "\xED\xA0\x80y"),
    Declined("ConfirmationBeyondUnicode", "\xF4\x90\x80\x80y"),
    Declined("ConfirmationFullwidthY", "\xEF\xBC\xB9"),
    Declined("ConfirmationNul", std::string("\0y", 2)),
    Declined("ConfirmationEnterFirst", "\ry"),
    // At the questions each invalid byte is skipped, and an answer right after a cut sequence
    // still counts.
    {"QuestionsSkipInvalidBytes", "y\xFF\xFEN\x80\xBFN\xC0\xC1N", true, NET + AUTO + REBOOT,
     Lan::Defaults},
    {"QuestionsTakeTheAnswerAfterACutSequence", "y\xC3Y\xE2\x82Y\xF0\x9F\x98Y", true,
     NET + AUTO + REBOOT, Lan::Saved, Launch::Saved, true},
    {"QuestionsSkipOverlongAnswers", "y\xC1\xB9n\xC1\xB9n\xE0\x81\xB9n", true, NET + AUTO + REBOOT,
     Lan::Defaults},
    {"QuestionsSkipOtherCharacters", "y\xED\xA0\x80N\xF4\x90\x80\x80N\xEF\xBC\xB9\xF0\x9F\x98\x80N",
     true, NET + AUTO + REBOOT, Lan::Defaults},
    {"QuestionsSkipNul", std::string("y\0N\0N\0N", 7), true, NET + AUTO + REBOOT, Lan::Defaults},
    {"EndsInsideACutSequence", "y\xFF\xE2\x82", true, NET + "Y\n" + AUTO + "Y\n" + REBOOT + "N\n",
     Lan::Saved, Launch::Saved},
};

const std::u16string LAN_SAVED[] = {
    u"Y\n\n\n\n\n\n", u"N\n10.0.2.15\n255.255.0.0\n10.0.0.1\n10.0.0.2\n10.0.0.3\n",
    u"N\n172.16.5.20\n255.255.255.0\n172.16.5.1\n172.16.5.2\n172.16.5.4\n"};
const std::u16string LAN_DEFAULTS[] = {u"Y\n", u"N\n192.168.4.127\n255.255.255.0\n\n\n\n",
                                       u"N\n192.168.5.127\n255.255.255.0\n\n\n\n"};
const std::u16string AUTOLAUNCH_SAVED =
    u"Launch1=\\windows\\explorer.exe\nLaunch2=\\NANDFlash\\hmi\\panel.exe\n"
    u"Launch3=\\windows\\cmd.exe /c \\NANDFlash\\start.bat\n";

std::string FileText(std::u16string_view text) {
  std::string bytes = "file:";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

const std::string DECLINED =
    "fwupdate-sim: the update was declined: nothing on the flash chips or in the settings "
    "changed (the flash drivers installed for it were removed again)\n";

class ConsoleInput : public RunnerTest, public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(ConsoleInput, EndsOrSkipsAsTheDialogueSays) {
  const ConsoleCase& c = GetParam();
  MakeDevice();
  const Snapshot before = Take(device_);

  const RunResult run = Run(c.input);

  EXPECT_EQ(run.status, 0) << run.err;
  const Snapshot after = Take(device_);
  ExpectSameRegistry(before, after);
  EXPECT_NE(run.deviceTime, "") << "no device time";
  if (!c.programmed) {
    EXPECT_EQ(run.err, DECLINED + (c.inputEnds ? "fwupdate-sim: input ended at the confirmation, "
                                                 "which declines the update\n"
                                               : ""));
    ASSERT_GE(run.out.size(), CONFIRMATION.size());
    EXPECT_EQ(run.out.substr(run.out.size() - CONFIRMATION.size()), CONFIRMATION);
    EXPECT_EQ(ChangedBesidesRegistry(before, after), "state");
    return;
  }
  const std::size_t at = run.out.find(NET);
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(at), c.closing);
  // An answer the updater printed itself is one it took at the end of input; the reboot question
  // comes last, so it is printed whenever the input ended.
  const std::string defaulted = REBOOT + "N\n";
  const bool inputEnded = c.closing.ends_with(defaulted);
  // A reboot brings the device up on the image just programmed.
  if (!inputEnded) {
    EXPECT_EQ(run.err, c.reboot ? "fwupdate-sim: the updater started the reboot program "
                                  "(\\windows\\reboot.exe)\n"
                                  "fwupdate-sim: the device booted this payload's image: "
                                  "\"ModelName\" \"VX-2650-CE\", \"Version\" \"V1.1\" in the "
                                  "registry (SOFTWARE\\QUENVIK)\n"
                                : "");
  } else {
    // One line, naming the question the input ended at (the first whose default was printed)
    // and the answers that the settings files below show were taken.
    const std::string endedAt = c.closing.starts_with(NET + "Y\n") ? "network"
                                : c.closing.find(AUTO + "Y\n") != std::string::npos
                                    ? "automatic launch"
                                    : "reboot";
    const bool keepsLan = c.lan == Lan::Saved;
    const bool keepsLaunch = c.launch == Launch::Saved;
    const std::string head = "fwupdate-sim: input ended at the " + endedAt + " question: ";
    ASSERT_TRUE(run.err.starts_with(head)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const std::string& part :
         {std::string("keep the network settings: ") + (keepsLan ? "Y" : "N"),
          std::string("keep the automatic launch: ") + (keepsLaunch ? "Y" : "N"),
          std::string("reboot now: N"),
          std::string(keepsLan && keepsLaunch ? "the device keeps its network and automatic "
                                                "launch settings\n"
                      : keepsLan    ? "the device keeps its network settings; its automatic "
                                      "launch settings are not carried over\n"
                      : keepsLaunch ? "the device keeps its automatic launch settings; its "
                                      "network settings go back to the defaults\n"
                                    : "the device keeps neither: its network settings go back "
                                      "to the defaults, its automatic launch settings are not "
                                      "carried over\n")}) {
      EXPECT_NE(run.err.find(part), std::string::npos) << part << " in " << run.err;
    }
  }
  ExpectImageOnChips();
  std::set<std::string> expected{"nor1.bin", "nor2.bin", "state"};
  for (int i = 0; i < 3; ++i) {
    const std::string name = "files/NANDFlash/lan" + std::to_string(i + 1);
    const std::string want = c.lan == Lan::Old     ? before.at(name)
                             : c.lan == Lan::Saved ? FileText(LAN_SAVED[i])
                                                   : FileText(LAN_DEFAULTS[i]);
    EXPECT_EQ(after.at(name), want) << name;
    if (want != before.at(name)) expected.insert(name);
  }
  const std::string launch = "files/NANDFlash/autolaunch";
  EXPECT_EQ(after.at(launch),
            c.launch == Launch::Old ? before.at(launch) : FileText(AUTOLAUNCH_SAVED));
  if (c.launch == Launch::Saved) expected.insert(launch);
  EXPECT_EQ(ChangedBesidesRegistry(before, after), Names(expected));
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ConsoleInput, ::testing::ValuesIn(CONSOLE_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace fw::test
