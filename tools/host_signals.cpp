// Signal dispositions of the host runner.
#include "tools/host_signals.h"

#include <csignal>

namespace fw::tools {

void DropOutputToClosedPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace fw::tools
