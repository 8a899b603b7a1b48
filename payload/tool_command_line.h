// The command line of the payload tools: one FOLDER, --help, payload-check's --model and
// payload-gen's --version and --image-size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fw::payload {

struct ToolCommandLine {
  bool help = false;                       // --help or -h: print the tool's help and nothing else
  std::string folder;                      // the one FOLDER, trailing slashes dropped
  std::optional<std::string> model;        // --model NAME: the model the payload is meant for
  std::optional<std::string> version;      // --version TEXT: the description's "Version", one
                                           // that keeps the release version rule
  std::optional<std::uint32_t> imageSize;  // --image-size BYTES: the image's length, one that
                                           // an image can have
  std::string error;  // a usage error, one line ending in the pointer to --help; else empty
};

// The options with a value that a tool takes, besides --help.
enum ToolOptions : unsigned {
  TAKES_NONE = 0,
  TAKES_MODEL = 1,       // --model NAME
  TAKES_GENERATION = 2,  // --version TEXT and --image-size BYTES
};

// Parses the arguments after the program's name for the tool called program. An argument that
// begins with "-" is an option (after "--" none is); --help is known, and each option that
// takes names, once, as "--name VALUE" or "--name=VALUE".
ToolCommandLine ParseToolCommandLine(std::string_view program,
                                     std::span<const std::string_view> args,
                                     unsigned takes = TAKES_NONE);

}  // namespace fw::payload
