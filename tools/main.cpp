// fwupdate-sim: the firmware updater on a simulated device kept in a folder.
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "payload/embedded_payload.h"
#include "tools/help_texts.h"
#include "tools/host_signals.h"
#include "tools/messages.h"
#include "tools/options.h"
#include "tools/payload_listing.h"
#include "tools/program_check.h"
#include "tools/runner.h"
#include "tools/show.h"
#include "tools/version_text.h"

namespace {

int Main(int argc, char** argv) {
  using namespace fw::tools;
  DropOutputToClosedPipes();
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const fw::Expected<Options> options = ParseOptions(args);
  if (!options) {
    Tell(std::cerr, options.error());
    return STATUS_RUNNER_ERROR;
  }
  if (options->help) {
    std::cout << HelpText(options->command);
    return 0;
  }
  const fw::PayloadStore& store = fw::payload::EmbeddedPayloadStore();
  if (options->version) {
    std::cout << VersionText(FWUPDATE_VERSION, store);
    return 0;
  }
  switch (options->command) {
    case Command::Init:
      return InitCommand(*options, std::cerr, &CatchInitSignals());
    case Command::Run:
      return RunCommand(*options, store, std::cerr, &CatchEndSignals());
    case Command::Show:
      return ShowCommand(*options, store, std::cout, std::cerr);
    case Command::Restart:
      return RestartCommand(*options, store, std::cerr);
    case Command::Payload:
      return PayloadCommand(*options, store, std::cout, std::cerr);
    case Command::Inspect:
      return InspectCommand(*options, std::cout, std::cerr);
    case Command::None:
      break;
  }
  std::cout << HelpText(Command::None);
  return 0;
}

}  // namespace

// Nothing the runner does throws by design; the host running out of memory still may, and that
// ends the command with one line and status 2 rather than an abort.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    fw::tools::Tell(std::cerr, std::string("the runner failed: ") + error.what() + " (status 2)");
  }
  return fw::tools::STATUS_RUNNER_ERROR;
}
