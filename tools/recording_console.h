// A console that passes everything through to another and keeps the transcript of the run, with
// the reads that decide the answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/console.h"
#include "tools/closing_answers.h"

namespace fw::tools {

class RecordingConsole final : public sim::SimConsole {
 public:
  explicit RecordingConsole(sim::SimConsole& inner) : inner_(inner) {}
  void Write(std::string_view utf8) override {
    transcript_.append(utf8);
    inner_.Write(utf8);
  }
  int ReadByte() override {
    const int byte = inner_.ReadByte();
    // Only the first deciding read after each print is kept: a question ends at it, so the
    // record stays as short as the transcript's prints however much input is skipped.
    if (DecidesAnswer(byte) && (reads_.empty() || reads_.back().at != transcript_.size())) {
      reads_.push_back({transcript_.size(), byte});
    }
    return byte;
  }

  // What the updater printed, as the person saw it (UTF-8).
  const std::string& transcript() const { return transcript_; }
  // The first yes, no or end of input read after each print.
  const std::vector<ConsoleRead>& reads() const { return reads_; }

 private:
  sim::SimConsole& inner_;
  std::string transcript_;
  std::vector<ConsoleRead> reads_;
};

}  // namespace fw::tools
