// The answers the updater took at its closing questions, read from what it printed and what it
// read, and the runner's line for a run whose input ended at one of them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fw::tools {

// A byte the updater read from its console: at is the transcript's length when it was read, byte
// -1 the end of input.
struct ConsoleRead {
  std::size_t at = 0;
  int byte = -1;
};

// Whether a read can decide an answer: a yes, a no, or the end of input. The others are skipped
// by the questions and need no keeping.
bool DecidesAnswer(int byte);

struct ClosingAnswer {
  bool asked = false;       // the question is in the transcript
  bool yes = false;         // the answer the updater took
  bool typed = false;       // read from the input; else its own default, which it printed
  bool inputEnded = false;  // its read met the end of input
};

// The network, automatic launch and reboot questions, in the order the updater asks them.
using ClosingAnswers = std::array<ClosingAnswer, 3>;

// Each question found in the transcript in turn, and the first read that decided it (those read
// while the transcript ended with the question).
ClosingAnswers ReadClosingAnswers(std::string_view transcript, std::span<const ConsoleRead> reads);

// "input ended at the ... question: ..." with every answer taken, which were typed and which
// were the silent defaults, and what the device keeps; nullopt when no question met the end of
// input.
std::optional<std::string> InputEndedLine(const ClosingAnswers& answers);

}  // namespace fw::tools
