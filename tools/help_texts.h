// The runner's --help texts, one for the program and one for each command.
#pragma once

#include <string_view>

#include "tools/options.h"

namespace fw::tools {

// The --help text of a command (Command::None: the program's overview).
std::string_view HelpText(Command command);

}  // namespace fw::tools
