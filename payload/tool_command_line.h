// The command line of the payload tools: one FOLDER, --help, and payload-check's --model.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fw::payload {

struct ToolCommandLine {
  bool help = false;                 // --help or -h: print the tool's help and nothing else
  std::string folder;                // the one FOLDER, trailing slashes dropped
  std::optional<std::string> model;  // --model NAME: the model the payload is meant for
  std::string error;  // a usage error, one line ending in the pointer to --help; else empty
};

// Parses the arguments after the program's name for the tool called program. An argument that
// begins with "-" is an option (after "--" none is); --help is known, and --model NAME (once)
// when takesModel.
ToolCommandLine ParseToolCommandLine(std::string_view program,
                                     std::span<const std::string_view> args,
                                     bool takesModel = false);

}  // namespace fw::payload
