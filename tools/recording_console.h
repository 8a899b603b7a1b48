// A console that passes everything through to another and keeps the transcript of the run, with
// the reads that decide the answers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/console.h"
#include "tools/closing_answers.h"

namespace fw::tools {

class RecordingConsole final : public sim::SimConsole {
 public:
  // What is kept of a longer transcript: its beginning and its end. The updater prints a few
  // kilobytes; a program given to run --program may print without end, and its transcript must
  // not grow with it.
  static constexpr std::size_t KEPT_HEAD = 1u << 20;
  static constexpr std::size_t KEPT_TAIL = 64u << 10;

  explicit RecordingConsole(sim::SimConsole& inner) : inner_(inner) {}
  void Write(std::string_view utf8) override {
    inner_.Write(utf8);
    const std::size_t room = KEPT_HEAD - std::min(head_.size(), KEPT_HEAD);
    head_.append(utf8.substr(0, room));
    utf8.remove_prefix(std::min(room, utf8.size()));
    if (utf8.empty()) return;
    tail_.append(utf8);
    // Trimmed in steps of a whole tail, so that each byte is moved a bounded number of times.
    if (tail_.size() > 2 * KEPT_TAIL) {
      const std::size_t cut = tail_.size() - KEPT_TAIL;
      dropped_ += cut;
      tail_.erase(0, cut);
    }
  }
  int ReadByte() override {
    const int byte = inner_.ReadByte();
    // Only the first deciding read after each print is kept: a question ends at it, so the
    // record stays as short as the transcript's prints however much input is skipped.
    if (DecidesAnswer(byte) && (reads_.empty() || reads_.back().at != Printed())) {
      reads_.push_back({Printed(), byte});
    }
    return byte;
  }

  // What the updater printed, as the person saw it (UTF-8); of a longer one, its first KEPT_HEAD
  // bytes and its last KEPT_TAIL or more, with a line between them that says how much was left
  // out.
  const std::string& transcript() const {
    if (dropped_ == 0) {
      if (tail_.empty()) return head_;
      whole_ = head_ + tail_;
      return whole_;
    }
    whole_ = head_ + "\n[... " + std::to_string(dropped_) +
             " bytes of console output left out ...]\n" + tail_;
    return whole_;
  }
  // The first yes, no or end of input read after each print, at its place in the whole output
  // (the transcript's own offsets where nothing was left out).
  const std::vector<ConsoleRead>& reads() const { return reads_; }

 private:
  std::size_t Printed() const { return head_.size() + dropped_ + tail_.size(); }

  sim::SimConsole& inner_;
  std::string head_;
  std::string tail_;
  std::size_t dropped_ = 0;
  mutable std::string whole_;
  std::vector<ConsoleRead> reads_;
};

}  // namespace fw::tools
