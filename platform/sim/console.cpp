// The simulated console on the process's own standard input and output.
#include "platform/sim/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host_file.h"
#include "platform/sim/terminal_input.h"

namespace fw::sim {

void StdioConsole::Write(std::string_view utf8) {
  // Straight to fd 1, one call per print: progress lines show at once, even in a pipe. A closed
  // output has no one to tell.
  (void)WriteAll(STDOUT_FILENO, utf8.data(), utf8.size());
}

int StdioConsole::ReadByte() {
  while (inputPos_ == inputEnd_) {
    if (inputEnded_ || stopped_) return -1;
    const ssize_t n = ::read(STDIN_FILENO, input_, sizeof input_);
    if (n < 0 && errno == EINTR && (stop_ == nullptr || *stop_ == 0)) continue;
    if (n < 0 && errno == EINTR) {
      stopped_ = true;
      return -1;
    }
    if (n <= 0) {
      inputEnded_ = true;
      return -1;
    }
    inputPos_ = 0;
    inputEnd_ = static_cast<std::size_t>(n);
  }
  const int byte = static_cast<unsigned char>(input_[inputPos_++]);
  // At a terminal in character mode Ctrl-D arrives as a byte: it ends the input, as a closed
  // pipe does, and what was typed after it is not read.
  if (byte == TerminalEndOfInputByte()) {
    inputEnded_ = true;
    inputPos_ = inputEnd_;
    return -1;
  }
  return byte;
}

bool OutputsShareOnePlace() {
  struct stat out {};
  struct stat error {};
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &error) == 0 &&
         out.st_dev == error.st_dev && out.st_ino == error.st_ino;
}

}  // namespace fw::sim
