// Signal dispositions of the host runner.
#include "tools/host_signals.h"

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace fw::tools {

namespace {

// A signal handler can reach nothing else: the one flag of the process, set and never cleared.
volatile std::sig_atomic_t endSignal = 0;

extern "C" void EndTheProcess(int signal) { endSignal = signal; }

const volatile std::sig_atomic_t& Catch(std::initializer_list<int> signals) {
  struct sigaction action {};
  action.sa_handler = EndTheProcess;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read waiting for an answer returns
  for (const int signal : signals) sigaction(signal, &action, nullptr);
  return endSignal;
}

}  // namespace

void DropOutputToClosedPipes() { std::signal(SIGPIPE, SIG_IGN); }

const volatile std::sig_atomic_t& CatchEndSignals() { return Catch({SIGINT, SIGTERM, SIGHUP}); }

const volatile std::sig_atomic_t& CatchInitSignals() { return Catch({SIGINT, SIGTERM, SIGHUP}); }

void EndBySignal(std::sig_atomic_t signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);  // a signal that does not end a process by default
}

std::string SignalName(std::sig_atomic_t signal) {
  if (signal == SIGINT) return "SIGINT";
  if (signal == SIGTERM) return "SIGTERM";
  if (signal == SIGHUP) return "SIGHUP";
  return "signal " + std::to_string(signal);
}

void RaiseTestSignalAt(const char* point) {
  const char* wanted = std::getenv("FWUPDATE_SIM_TEST_SIGNAL");
  if (wanted == nullptr) return;
  const std::string_view text(wanted);
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || text.substr(at + 1) != point) return;
  const std::string_view name = text.substr(0, at);
  if (name == "INT") std::raise(SIGINT);
  if (name == "TERM") std::raise(SIGTERM);
}

}  // namespace fw::tools
