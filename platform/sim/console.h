// The simulated console's byte streams: the process's stdin/stdout, or a script for tests.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

namespace fw::sim {

class SimConsole {
 public:
  virtual ~SimConsole() = default;
  // UTF-8 bytes, shown as they are printed.
  virtual void Write(std::string_view utf8) = 0;
  // The next input byte, or -1 at the end of input.
  virtual int ReadByte() = 0;
};

// Standard input and output, unbuffered on output so progress lines appear as printed.
class StdioConsole final : public SimConsole {
 public:
  // stop, when given: a read that a signal interrupts ends the input once it reads nonzero.
  explicit StdioConsole(const volatile std::sig_atomic_t* stop = nullptr) : stop_(stop) {}
  void Write(std::string_view utf8) override;
  int ReadByte() override;
  // Whether standard input ended (its end of file, or the terminal's end-of-file key), not a
  // read that the stop interrupted.
  bool inputEnded() const { return inputEnded_; }

 private:
  const volatile std::sig_atomic_t* stop_;
  // Input read ahead from fd 0; a read blocks only once these are used up.
  char input_[4096];
  std::size_t inputPos_ = 0;
  std::size_t inputEnd_ = 0;
  bool inputEnded_ = false;
  bool stopped_ = false;  // a read the stop interrupted: no more input is read
};

// Whether standard output and standard error go to one place (a terminal, a file, a pipe), so
// that a line on one continues where the other left the cursor.
bool OutputsShareOnePlace();

// Scripted input and captured output.
class ScriptedConsole final : public SimConsole {
 public:
  explicit ScriptedConsole(std::string input = {}) : input_(std::move(input)) {}
  void Write(std::string_view utf8) override { output_.append(utf8); }
  int ReadByte() override {
    return pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_++]) : -1;
  }
  const std::string& output() const { return output_; }
  std::size_t consumed() const { return pos_; }

 private:
  std::string input_;
  std::size_t pos_ = 0;
  std::string output_;
};

}  // namespace fw::sim
