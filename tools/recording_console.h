// A console that passes everything through to another and keeps the transcript of the run.
#pragma once

#include <string>
#include <string_view>

#include "platform/sim/console.h"

namespace fw::tools {

class RecordingConsole final : public sim::SimConsole {
 public:
  explicit RecordingConsole(sim::SimConsole& inner) : inner_(inner) {}
  void Write(std::string_view utf8) override {
    transcript_.append(utf8);
    inner_.Write(utf8);
  }
  int ReadByte() override { return inner_.ReadByte(); }

  // What the updater printed, as the person saw it (UTF-8).
  const std::string& transcript() const { return transcript_; }

 private:
  sim::SimConsole& inner_;
  std::string transcript_;
};

}  // namespace fw::tools
