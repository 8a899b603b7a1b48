// Standard input's terminal in non-canonical mode for a run, restored on every way out.
#include "platform/sim/terminal_input.h"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>

namespace fw::sim {
namespace {

// What a signal handler needs, set before the handlers are installed: plain data only.
struct termios savedMode;
struct termios characterMode;
volatile std::sig_atomic_t switched = 0;

// The signals that end or stop the process without the run's own end: the run's SIGINT and
// SIGTERM are caught elsewhere and end it normally, through the destructor.
constexpr std::array<int, 4> LEAVING_SIGNALS{SIGHUP, SIGQUIT, SIGABRT, SIGTSTP};
std::array<struct sigaction, LEAVING_SIGNALS.size()> previousActions;

void Install(int signal);

extern "C" void RestoreAndLeave(int signal) {
  if (switched != 0) (void)tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  // The handler was reset on entry (SA_RESETHAND) and is not blocked (SA_NODEFER): the signal
  // takes its default course now. After a stop, the run goes on in character mode again.
  (void)raise(signal);
  if (signal == SIGTSTP && switched != 0) {
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &characterMode);
    Install(SIGTSTP);
  }
}

void Install(int signal) {
  struct sigaction action {};
  action.sa_handler = RestoreAndLeave;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_RESTART);
  (void)sigaction(signal, &action, nullptr);
}

}  // namespace

int TerminalEndOfInputByte() {
  if (switched == 0) return -1;
  const cc_t key = savedMode.c_cc[VEOF];
  return key == _POSIX_VDISABLE ? -1 : static_cast<int>(key);
}

CharacterInput::CharacterInput() {
  if (isatty(STDIN_FILENO) == 0) return;
  // In the background of its own terminal, changing it would stop the process (SIGTTOU).
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground != -1 && foreground != getpgrp()) return;
  if (tcgetattr(STDIN_FILENO, &savedMode) != 0) return;
  characterMode = savedMode;
  characterMode.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // ECHO and ISIG stay as they are
  characterMode.c_cc[VMIN] = 1;
  characterMode.c_cc[VTIME] = 0;
  for (std::size_t i = 0; i < LEAVING_SIGNALS.size(); ++i) {
    (void)sigaction(LEAVING_SIGNALS[i], nullptr, &previousActions[i]);
  }
  switched = 1;
  for (const int signal : LEAVING_SIGNALS) Install(signal);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &characterMode) != 0) {
    switched = 0;
    for (std::size_t i = 0; i < LEAVING_SIGNALS.size(); ++i) {
      (void)sigaction(LEAVING_SIGNALS[i], &previousActions[i], nullptr);
    }
    return;
  }
  active_ = true;
}

CharacterInput::~CharacterInput() {
  if (!active_) return;
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  switched = 0;
  for (std::size_t i = 0; i < LEAVING_SIGNALS.size(); ++i) {
    (void)sigaction(LEAVING_SIGNALS[i], &previousActions[i], nullptr);
  }
}

}  // namespace fw::sim
