// Reading the closing questions' answers from the transcript and the reads, and saying them.
#include "tools/closing_answers.h"

#include <vector>

namespace fw::tools {
namespace {

struct Question {
  std::string_view text;    // as the device program prints it (core/)
  std::string_view name;    // which question, for the line
  std::string_view answer;  // the answer's words before ": Y"
};

constexpr std::array<Question, 3> QUESTIONS{{
    {"Do you want to keep the current network settings on the next boot (Y/N)?", "network",
     "keep the network settings"},
    {"Do you want to keep the current automatic launch settings.(Y/N)?", "automatic launch",
     "keep the automatic launch"},
    {"Reboot now? (Y/N)", "reboot", "reboot now"},
}};

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

}  // namespace

bool DecidesAnswer(int byte) {
  return byte == -1 || byte == 'Y' || byte == 'y' || byte == 'N' || byte == 'n';
}

ClosingAnswers ReadClosingAnswers(std::string_view transcript, std::span<const ConsoleRead> reads) {
  ClosingAnswers answers{};
  std::size_t from = 0;
  for (std::size_t i = 0; i < QUESTIONS.size(); ++i) {
    const std::size_t found = transcript.find(QUESTIONS[i].text, from);
    if (found == std::string_view::npos) break;
    const std::size_t end = found + QUESTIONS[i].text.size();
    from = end;
    ClosingAnswer& answer = answers[i];
    answer.asked = true;
    // What the updater printed after the question is its own answer, when it took its default.
    answer.yes = transcript.substr(end).starts_with("Y\n");
    for (const ConsoleRead& read : reads) {
      if (read.at != end || !DecidesAnswer(read.byte)) continue;
      answer.inputEnded = read.byte == -1;
      answer.typed = !answer.inputEnded;
      if (answer.typed) answer.yes = read.byte == 'Y' || read.byte == 'y';
      break;
    }
  }
  return answers;
}

std::optional<std::string> InputEndedLine(const ClosingAnswers& answers) {
  std::size_t endedAt = answers.size();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].inputEnded) {
      endedAt = i;
      break;
    }
  }
  if (endedAt == answers.size()) return std::nullopt;
  std::vector<std::string> typed;
  std::vector<std::string> defaults;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (!answers[i].asked) continue;
    std::string said = std::string(QUESTIONS[i].answer) + (answers[i].yes ? ": Y" : ": N");
    (answers[i].typed ? typed : defaults).push_back(std::move(said));
  }
  std::string line =
      "input ended at the " + std::string(QUESTIONS[endedAt].name) + " question: the updater took ";
  if (!typed.empty()) line += Joined(typed) + " as answered, and ";
  line += std::string(defaults.size() == 1 ? "the silent default" : "the silent defaults") +
          " from there on (" + Joined(defaults) + "); ";
  // What the settings files left in \NANDFlash give the new firmware.
  const ClosingAnswer& network = answers[0];
  const ClosingAnswer& launch = answers[1];
  if (network.yes && launch.yes)
    return line + "the device keeps its network and automatic launch settings";
  std::vector<std::string> lost;
  if (!network.yes) lost.emplace_back("its network settings go back to the defaults");
  if (!launch.yes) lost.emplace_back("its automatic launch settings are not carried over");
  if (network.yes) return line + "the device keeps its network settings; " + Joined(lost);
  if (launch.yes) return line + "the device keeps its automatic launch settings; " + Joined(lost);
  return line + "the device keeps neither: " + Joined(lost);
}

}  // namespace fw::tools
